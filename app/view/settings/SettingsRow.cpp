/*
 * Gives settings rows their shared frame: it loads the drawing, adds the bottom line and repeats
 * the subclass's layout when the size changes. A subclass reads its children, then calls ready(),
 * and size changes before that are ignored.
 */
#include "SettingsRow.h"

#include "utils/Scale.h"
#include "utils/uis/CheckListLine.h"

#include "platform/Drawing.h"

namespace app {

SettingsRow::SettingsRow(const QString& drawing, QQuickItem* parent) : QQuickItem(parent) {
    _drawing = platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/settings/") + drawing));
    _delimiter = new CheckListLine(this);
}

void SettingsRow::ready() {
    _ready = true;
    relayout();
}

void SettingsRow::relayout() {
    layout();
    _delimiter->setWidth(width());
    _delimiter->setY(height() - CheckListLine::THICKNESS);
}

double SettingsRow::centred_y(const QQuickItem* item) const {
    return (height() - item->height() * item->scale()) / 2;
}

// The y is taken as given, in the row's pixels, so callers scale or centre it themselves.
void SettingsRow::place_caption(QQuickItem* caption, double y) const {
    Scale::applay(caption, k());
    caption->setPosition(QPointF(MARGIN * k(), y));
}

void SettingsRow::place_toggle(QQuickItem* toggle) const {
    Scale::applay(toggle, k());
    // centred_y reads the toggle's scale, so the scale has to be applied first.
    toggle->setPosition(QPointF(width() - toggle->width() * k() - MARGIN * k(), centred_y(toggle)));
}

void SettingsRow::place_button(QQuickItem* button) const {
    // Uses the button's own height, not k: one 100 high in a row of 60 is scaled by 0.6.
    const double factor = height() / button->height();
    Scale::applay(button, factor);
    button->setPosition(QPointF(width() - button->width() * factor, 0));
}

void SettingsRow::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (_ready && new_geometry.size() != old_geometry.size())
        relayout();
}

} // namespace app
