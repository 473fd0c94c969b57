/*
 * Shows one of two pictures for a boolean state and reports each switch. Presses and set_checked()
 * both go through toggle(), so they have the same effect; only the constructor sets the pictures
 * directly, without an event.
 */
#include "CheckBtn.h"

#include "CheckEvent.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

#include <QCursor>
#include <QMouseEvent>

namespace app {

namespace {
// Works down the whole tree below the item but leaves the item itself alone, so presses on the
// drawing reach the button.
void take_input_from(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        child->setAcceptedMouseButtons(Qt::NoButton);
        take_input_from(child);
    }
}
} // namespace

CheckBtn::CheckBtn(QQuickItem* parent) : QQuickItem(parent) {
    QQuickItem* drawing =
        platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/utils/uis/CheckBtn.qml")));
    _on = kit::ResReader::read(drawing, QStringLiteral("on_res"));
    _off = kit::ResReader::read(drawing, QStringLiteral("off_res"));
    take_input_from(this);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::PointingHandCursor);
    _on->setVisible(_checked);
    _off->setVisible(!_checked);
}

void CheckBtn::set_checked(bool checked) {
    if (checked != _checked)
        toggle();
}

void CheckBtn::toggle() {
    _checked = !_checked;
    _on->setVisible(_checked);
    _off->setVisible(!_checked);
    // The state and pictures are already updated here, so a listener reading checked() agrees with
    // the event.
    CheckEvent event(CheckEvent::CHANGED, _checked);
    dispatch_event(event);
}

void CheckBtn::mousePressEvent(QMouseEvent* event) {
    event->accept();
    toggle();
}

} // namespace app
