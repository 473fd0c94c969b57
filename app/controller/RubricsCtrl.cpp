/*
 * Shows the rubric catalogue as a check list and saves the user's choice with the broadcast. Rows
 * follow the catalogue's order, so row i stands for OrbelRubrics::rubric(i), and both marking and
 * choosing rely on that. The list is filled once, either directly in activate or when the
 * catalogue has loaded. Between activate and deactivate the mark also follows
 * BroadcastInfo::UPDATE.
 */
#include "RubricsCtrl.h"

#include "Main.h"
#include "model/BroadcastInfo.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/CheckList.h"
#include "utils/uis/ListEvent.h"
#include "view/RubricsView.h"

#include "entitylib/broadcast/OrbelBroadcastRubric.h"

#include <QPointer>
#include <optional>

namespace app {

namespace {
// The broadcast's rubric, or the default one standing for none.
std::optional<int> current_rubric_id() {
    BroadcastInfo::Rubric rubric =
        BroadcastInfo::rubric ? BroadcastInfo::rubric : BroadcastInfo::default_rubric();
    // Without even a default rubric there is no id: populate then checks no row and mark_current
    // leaves the mark alone.
    if (!rubric)
        return std::nullopt;
    return rubric->id();
}
} // namespace

RubricsCtrl::RubricsCtrl() : _view(std::make_unique<RubricsView>()) {
    _view->list()->add_event_listener(ListEvent::SELECT_CHANGED, this, &RubricsCtrl::on_select);
    connect(_view->back_btn(), &kit::Button::clicked, this, &RubricsCtrl::on_back);
}

RubricsCtrl::~RubricsCtrl() {
    // Repeats the removal in deactivate for a controller destroyed while its screen is still
    // active.
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &RubricsCtrl::mark_current);
}

QQuickItem* RubricsCtrl::view() const {
    return _view.get();
}

void RubricsCtrl::activate() {
    if (OrbelRubrics::rubric_count() > 0) {
        populate();
    } else {
        // The QPointer turns null when the controller is destroyed, so a catalogue that arrives
        // later is not put into a dead view.
        QPointer<RubricsCtrl> self(this);
        OrbelRubrics::init()->when(
            [self](const QVariant& rubrics) {
                if (self)
                    self->populate();
                return rubrics;
            },
            // The list stays empty; the next activation asks again.
            [](const QVariant& error) { return error; });
    }
    // If the catalogue is still loading, this loop has no rows to visit; populate sets the mark
    // itself when it adds them.
    mark_current();
    BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, this, &RubricsCtrl::mark_current);
}

void RubricsCtrl::deactivate() {
    BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &RubricsCtrl::mark_current);
}

void RubricsCtrl::populate() {
    const int n = OrbelRubrics::rubric_count();
    // An empty catalogue returns before _populated is set, so a later call can still fill the
    // list. Once filled, a second call would duplicate the rows.
    if (_populated || n == 0)
        return;
    _populated = true;
    const std::optional<int> current = current_rubric_id();
    CheckList* list = _view->list();
    for (int i = 0; i < n; ++i) {
        // Delimiters go only between rows: three rubrics get two.
        if (i > 0)
            list->add_delimiter();
        const OrbelRubrics::RubricPtr rubric = OrbelRubrics::rubric(i);
        list->add_item(rubric->rubric_name(), current && rubric->id() == *current);
    }
}

void RubricsCtrl::mark_current() {
    const std::optional<int> current = current_rubric_id();
    if (!current)
        return;
    // The flag must be up before set_checked_index, because moving the mark can run on_select.
    // With ids 4, 7 and 9 and a current id of 7, row 1 is checked and nothing is saved.
    _marking = true;
    for (int i = 0; i < OrbelRubrics::rubric_count(); ++i)
        if (OrbelRubrics::rubric(i)->id() == *current)
            _view->list()->set_checked_index(i);
    _marking = false;
}

void RubricsCtrl::on_select() {
    // The mark follows the broadcast without saving it back.
    if (_marking)
        return;
    Main* main = Main::inst();
    if (!main || !main->ui_enabled())
        return;
    const OrbelRubrics::RubricPtr rubric = OrbelRubrics::rubric(_view->list()->checked_index());
    if (!rubric)
        return;
    // save() takes no argument, so the choice has to be in BroadcastInfo before the call.
    BroadcastInfo::rubric = rubric;
    BroadcastInfo::save();
}

void RubricsCtrl::on_back() {
    if (Main* main = Main::inst())
        main->activate_sett_view();
}

} // namespace app
