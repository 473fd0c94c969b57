#include "Button.h"

#include <QCursor>
#include <QMouseEvent>

namespace kit {

Button::Button(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::PointingHandCursor);
}

void Button::take_input_from(QQuickItem* item) {
    // A Text takes the left button for its links: a click on a label must
    // still be a click on the button.
    for (QQuickItem* child : item->childItems()) {
        child->setAcceptedMouseButtons(Qt::NoButton);
        take_input_from(child);
    }
}

void Button::componentComplete() {
    QQuickItem::componentComplete();
    take_input_from(this);
}

void Button::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemChildAddedChange && value.item) {
        value.item->setAcceptedMouseButtons(Qt::NoButton);
        take_input_from(value.item);
    }
}

void Button::mousePressEvent(QMouseEvent* event) {
    _pressed = true;
    event->accept();
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = contains(event->position());
    const bool was_pressed = _pressed;
    _pressed = false;
    event->accept();
    if (was_pressed && inside)
        emit clicked();
}

void Button::mouseUngrabEvent() {
    _pressed = false;
}

} // namespace kit
