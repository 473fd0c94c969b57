/*
 * Displays the log as it stood at the last activate(), which alone fills the view. OK ends in
 * deactivate(), which hides and detaches the view but keeps it for the next showing.
 */
#include "LogCtrl.h"

#include "Log.h"
#include "Main.h"
#include "view/LogView.h"

#include "kit/uis/Button.h"
#include "platform/Stage.h"

namespace app {

LogCtrl::LogCtrl() : _view(std::make_unique<LogView>()) {
    connect(_view->ok_btn(), &kit::Button::clicked, this, &LogCtrl::on_ok);
}

LogCtrl::~LogCtrl() = default;

QQuickItem* LogCtrl::view() const {
    return _view.get();
}

void LogCtrl::activate() {
    _view->set_text(Log::text());
}

void LogCtrl::deactivate() {
    _view->setVisible(false);
    platform::Stage::remove_from_parent(_view.get());
}

void LogCtrl::on_ok() {
    if (Main::inst() && !Main::inst()->ui_enabled())
        return;
    deactivate();
}

} // namespace app
