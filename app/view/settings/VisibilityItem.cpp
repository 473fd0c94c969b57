/*
 * Builds a settings row whose two captions share one place, with the checker deciding which of
 * them shows. A change event swaps them through on_change, while layout places both whichever is
 * visible.
 */
#include "VisibilityItem.h"

#include "utils/uis/CheckBtn.h"
#include "utils/uis/CheckEvent.h"

#include "kit/utils/ResReader.h"

#include <limits>

namespace app {

VisibilityItem::VisibilityItem(QQuickItem* parent)
    : SettingsRow(QStringLiteral("VisibilityItem.qml"), parent) {
    setObjectName(QStringLiteral("visibility_item"));
    _public = kit::ResReader::read(drawing(), QStringLiteral("public_res"));
    _personal = kit::ResReader::read(drawing(), QStringLiteral("personal_res"));
    _checker = kit::ResReader::read<CheckBtn>(drawing(), QStringLiteral("checker_res"));
    _personal->setVisible(false);
    _checker->set_checked(true);
    // Ahead of every other listener, so that the caption is right by the time they run.
    _checker->add_event_listener(CheckEvent::CHANGED, this, &VisibilityItem::on_change,
                                 std::numeric_limits<int>::max());
    // Called by hand once, so the captions match the checker without waiting for a change event.
    on_change();
    ready();
}

void VisibilityItem::on_change() {
    _public->setVisible(_checker->checked());
    _personal->setVisible(!_checker->checked());
}

void VisibilityItem::layout() {
    // The first caption's height sets the y for both, so the text does not jump when they swap.
    const double y = (height() - _public->height() * k()) / 2;
    place_caption(_public, y);
    place_caption(_personal, y);
    place_toggle(_checker);
}

} // namespace app
