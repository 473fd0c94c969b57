#include "ChatCtrl.h"

#include "controller/data/AppDataProvider.h"
#include "view/ChatView.h"

#include "kit/layout/LayoutManager.h"
#include "kit/layout/Layouts.h"

namespace app {

ChatCtrl::ChatCtrl() : _view(std::make_unique<ChatView>()) {
    _view->setVisible(false);
}

ChatCtrl::~ChatCtrl() = default;

QQuickItem* ChatCtrl::view() const {
    return _view.get();
}

void ChatCtrl::activate() {
    _view->setVisible(true);
    // Closed through the provider, whose observer (the broadcast screen) decides what shows.
    VideoDataProvider& video = AppDataProvider::video();
    video.chat_opened = false;
    video.save();
}

void ChatCtrl::deactivate() {
    _view->setVisible(false);
}

void ChatCtrl::cleanup() {}

void ChatCtrl::clear() {}

bool ChatCtrl::can_pause_trans() const {
    return kit::LayoutManager::layout() == kit::Layouts::BOOK || !_view->opened();
}

} // namespace app
