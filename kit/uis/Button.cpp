#include "Button.h"

#include <QCursor>
#include <QMouseEvent>

namespace kit {

Button::Button(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::PointingHandCursor);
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
