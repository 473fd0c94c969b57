#include "ChatCtrl.h"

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
    _view->set_opened(false);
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
