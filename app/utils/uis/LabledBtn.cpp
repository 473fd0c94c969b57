#include "LabledBtn.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

#include <algorithm>

namespace app {

namespace {
constexpr double LABEL_EXTRA_HEIGHT = 3;
constexpr double LABEL_EXTRA_WIDTH = 4;

// Texts take the left button for their links; here every click on a part
// belongs to the button.
void take_no_input(QQuickItem* item) {
    item->setAcceptedMouseButtons(Qt::NoButton);
    for (QQuickItem* child : item->childItems())
        take_no_input(child);
}
} // namespace

// The drawing is built here rather than in componentComplete() so that the
// button is whole however it is made; a width given by an enclosing drawing
// arrives afterwards and stretches it through geometryChange().
LabledBtn::LabledBtn(QQuickItem* parent) : kit::Button(parent) {
    _drawing = platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/utils/uis/LabledBtn.qml")));
    _label =
        qobject_cast<QQuickItem*>(kit::ResReader::read(_drawing, QStringLiteral("text_res"), "QQuickText"));
    _shadow = qobject_cast<QQuickItem*>(
        kit::ResReader::read(_drawing, QStringLiteral("text_shadow_res"), "QQuickText"));
    _left_bg = kit::ResReader::read(_drawing, QStringLiteral("left_bg_res"));
    _center_bg = kit::ResReader::read(_drawing, QStringLiteral("center_bg_res"));
    _right_bg = kit::ResReader::read(_drawing, QStringLiteral("right_bg_res"));
    take_no_input(_drawing);
    stretch();
}

QString LabledBtn::text() const {
    return _label->property("text").toString();
}

void LabledBtn::set_text(const QString& text) {
    _label->setProperty("text", text);
    // The shadow is the label's dark twin, 2 pixels below it.
    _shadow->setProperty("text", text);
    fit_label();
}

void LabledBtn::set_width(double width) {
    setWidth(width);
}

void LabledBtn::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    kit::Button::geometryChange(new_geometry, old_geometry);
    if (_drawing && new_geometry.width() != old_geometry.width())
        stretch();
}

void LabledBtn::stretch() {
    _drawing->setWidth(width());
    _center_bg->setWidth(width() - _left_bg->width() - _right_bg->width());
    _right_bg->setX(_center_bg->x() + _center_bg->width());
    fit_label();
}

void LabledBtn::fit_label() {
    const double text_width = _label->implicitWidth();
    const double text_height = _label->implicitHeight();
    _label->setHeight(text_height + LABEL_EXTRA_HEIGHT);
    _label->setWidth(std::min(text_width + LABEL_EXTRA_WIDTH, width()));
    _label->setPosition(QPointF((width() - _label->width()) / 2, (height() - _label->height()) / 2));
}

} // namespace app
