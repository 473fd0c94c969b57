/*
 * Builds a settings row with a caption, a changeable text and a button, and reads them before
 * ready() starts the first layout.
 */
#include "RubricItem.h"

#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"

#include <algorithm>

namespace app {

RubricItem::RubricItem(QQuickItem* parent) : SettingsRow(QStringLiteral("RubricItem.qml"), parent) {
    setObjectName(QStringLiteral("rubric_item"));
    _caption = kit::ResReader::read(drawing(), QStringLiteral("rubric_cap_res"));
    _field = qobject_cast<QQuickItem*>(
        kit::ResReader::read(drawing(), QStringLiteral("rubric_txt_res"), "QQuickText"));
    _btn = kit::ResReader::read<kit::Button>(drawing(), QStringLiteral("btn_res"));
    ready();
}

void RubricItem::set_text(const QString& text) {
    _field->setProperty("text", text);
}

QString RubricItem::text() const {
    return _field->property("text").toString();
}

void RubricItem::layout() {
    place_button(_btn);
    place_caption(_caption, (height() - _caption->height() * k()) / 2);
    place_caption(_field, TEXT_Y * k());
    // The caption must be placed already, as its x is used here. In a row 720 by 120 with a
    // caption 200 wide, 40 + 200 + 80 = 320 loses to 0.45 * 720 = 324.
    const double after_caption = _caption->x() + _caption->width() * k() + TEXT_GAP * k();
    _field->setX(std::max(after_caption, TEXT_MIN_X * width()));
}

} // namespace app
