/*
 * Edits the broadcast's description in place and keeps the result in BroadcastInfo. While the
 * screen is active, UPDATE events bring new text in through refresh(). on_focus() ends that
 * subscription when editing begins, and when the field is left with input enabled it writes the
 * text back and subscribes again.
 */
#include "DescriptionCtrl.h"

#include "Main.h"
#include "model/BroadcastInfo.h"
#include "utils/uis/BackBtn.h"
#include "view/DescriptionView.h"

namespace app {

DescriptionCtrl::DescriptionCtrl() : _view(std::make_unique<DescriptionView>()) {
    connect(_view->back_btn(), &kit::Button::clicked, this, &DescriptionCtrl::on_back);
    connect(_view->description_txt(), &QQuickItem::activeFocusChanged, this, &DescriptionCtrl::on_focus);
}

DescriptionCtrl::~DescriptionCtrl() {
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &DescriptionCtrl::refresh);
    // The field may still hold the focus; its going must not save anything.
    disconnect(_view->description_txt(), nullptr, this, nullptr);
}

QQuickItem* DescriptionCtrl::view() const {
    return _view.get();
}

void DescriptionCtrl::activate() {
    // Updates sent while the screen was inactive may have gone unheard, so the text is fetched
    // first.
    refresh();
    BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, this, &DescriptionCtrl::refresh);
}

void DescriptionCtrl::deactivate() {
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &DescriptionCtrl::refresh);
}

void DescriptionCtrl::refresh() {
    const QString description = BroadcastInfo::description.value_or(QString());
    // No description and an empty one are treated alike; the flag is what tells the hint from real
    // text, as both sit in the same field.
    _is_empty = description.isEmpty();
    _view->set_text(_is_empty ? HINT : description);
}

void DescriptionCtrl::on_focus(bool focused) {
    if (focused) {
        // The hint goes; _is_empty stays until the next refresh.
        if (_is_empty)
            _view->set_text(QString());
        // No refresh may overwrite what is being typed.
        BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &DescriptionCtrl::refresh);
        return;
    }
    Main* main = Main::inst();
    if (!main || !main->ui_enabled())
        return;
    BroadcastInfo::description = _view->text();
    BroadcastInfo::save();
    BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, this, &DescriptionCtrl::refresh);
}

void DescriptionCtrl::on_back() {
    if (Main* main = Main::inst())
        main->activate_sett_view();
}

} // namespace app
