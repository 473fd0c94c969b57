/*
 * Shows an error text until OK is clicked. Text can be set only between activate(), which builds a
 * fresh view, and deactivate(), which destroys it; on_ok() merely hides the view and detaches it.
 */
#include "ErrorCtrl.h"

#include "Main.h"
#include "view/ErrorView.h"

#include "kit/uis/Button.h"
#include "platform/Stage.h"

namespace app {

ErrorCtrl::ErrorCtrl() = default;

ErrorCtrl::~ErrorCtrl() = default;

QQuickItem* ErrorCtrl::view() const {
    return _view.get();
}

void ErrorCtrl::activate() {
    _view = std::make_unique<ErrorView>();
    connect(_view->ok_btn(), &kit::Button::clicked, this, &ErrorCtrl::on_ok, Qt::UniqueConnection);
}

void ErrorCtrl::deactivate() {
    if (!_view)
        return;
    platform::Stage::remove_from_parent(_view.get());
    disconnect(_view->ok_btn(), &kit::Button::clicked, this, &ErrorCtrl::on_ok);
    _view.reset();
}

void ErrorCtrl::set_text(const QString& text) {
    // Without a view the text is dropped, not kept for the next activate().
    if (_view)
        _view->set_text(text);
}

void ErrorCtrl::on_ok() {
    if (Main::inst() && !Main::inst()->ui_enabled())
        return;
    // The view stays for the next error.
    platform::Stage::remove_from_parent(_view.get());
    _view->setVisible(false);
}

} // namespace app
