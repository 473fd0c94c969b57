/*
 * Keeps the settings screen in step with the broadcast and carries the user's changes back.
 * refresh copies the rubric and visibility from BroadcastInfo into the view, on activation and at
 * every UPDATE until deactivate. A tap on the visibility toggle goes the other way, through
 * on_visibility, which saves the broadcast. A flip made by refresh reaches that same handler, so
 * _self_change tells the two apart.
 */
#include "SettingsCtrl.h"

#include "Main.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/LocalStore.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/CheckBtn.h"
#include "utils/uis/CheckEvent.h"
#include "view/SettingsView.h"
#include "view/settings/RubricItem.h"

#include "entitylib/broadcast/OrbelBroadcastRubric.h"
#include "kit/uis/Button.h"

namespace app {

SettingsCtrl::SettingsCtrl() : _view(std::make_unique<SettingsView>()) {
    _view->pp_btn()->add_event_listener(CheckEvent::CHANGED, this, &SettingsCtrl::on_visibility);
    connect(_view->rubrics_btn(), &kit::Button::clicked, this, &SettingsCtrl::on_rubrics);
    connect(_view->back_btn(), &kit::Button::clicked, this, &SettingsCtrl::on_back);
    connect(_view->description_btn(), &kit::Button::clicked, this, &SettingsCtrl::on_description);
    _view->sound_btn()->add_event_listener(CheckEvent::CHANGED, this, &SettingsCtrl::on_sound);
}

SettingsCtrl::~SettingsCtrl() {
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &SettingsCtrl::refresh);
}

QQuickItem* SettingsCtrl::view() const {
    return _view.get();
}

void SettingsCtrl::activate() {
    refresh();
    // Each activation starts with the flag down, so a flip that raised no event cannot swallow the
    // user's first tap.
    _self_change = false;
    BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, this, &SettingsCtrl::refresh);
    // A flip here runs on_sound, which stores the same value again and applies it to the stream.
    _view->sound_btn()->set_checked(!LocalStore::mute());
}

void SettingsCtrl::deactivate() {
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &SettingsCtrl::refresh);
}

void SettingsCtrl::cleanup() {
    deactivate();
}

void SettingsCtrl::refresh() {
    const BroadcastInfo::Rubric& rubric = BroadcastInfo::rubric;
    // A broadcast without a rubric shows an empty text; the default rubric that the chooser would
    // mark is not named here.
    _view->rubric_item()->set_text(rubric ? rubric->rubric_name() : QString());
    // Zero means public and a checked toggle; any other value shows unchecked. on_visibility
    // writes back 0 or 1 by the same rule.
    const bool is_public = BroadcastInfo::visible == 0;
    if (_view->pp_btn()->checked() != is_public) {
        // Raised before the flip because the handler may run inside set_checked. If visible turns
        // from 0 to 1 under a checked toggle, the toggle is unchecked, on_visibility lowers the
        // flag and nothing is saved.
        _self_change = true;
        _view->pp_btn()->set_checked(is_public);
    } else {
        _self_change = false;
    }
}

void SettingsCtrl::on_visibility() {
    // The refresh's own flip is spent here whatever else holds, so that it
    // cannot swallow the user's next toggle.
    if (_self_change) {
        _self_change = false;
        return;
    }
    Main* main = Main::inst();
    if (!main || !main->ui_enabled())
        return;
    BroadcastInfo::visible = _view->pp_btn()->checked() ? 0 : 1;
    BroadcastInfo::save();
}

void SettingsCtrl::on_sound() {
    // The button means sound on, the stored value means mute, hence the negation. It is stored
    // first because init_sound takes no argument.
    LocalStore::set_mute(!_view->sound_btn()->checked());
    BroadcastModel::init_sound();
}

void SettingsCtrl::on_rubrics() {
    if (Main* main = Main::inst())
        main->activate_rubrics_view();
}

void SettingsCtrl::on_description() {
    if (Main* main = Main::inst())
        main->activate_description_view();
}

void SettingsCtrl::on_back() {
    if (Main* main = Main::inst())
        main->activate_video_view();
}

} // namespace app
