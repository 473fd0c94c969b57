/*
 * Builds a settings row from a caption and a button read out of its drawing. Both are read before
 * ready(), which runs the first layout and would otherwise use null pointers.
 */
#include "DescriptionItem.h"

#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"

namespace app {

DescriptionItem::DescriptionItem(QQuickItem* parent)
    : SettingsRow(QStringLiteral("DescriptionItem.qml"), parent) {
    setObjectName(QStringLiteral("description_item"));
    _caption = kit::ResReader::read(drawing(), QStringLiteral("caption_res"));
    _btn = kit::ResReader::read<kit::Button>(drawing(), QStringLiteral("btn_res"));
    ready();
}

void DescriptionItem::layout() {
    place_caption(_caption, (height() - _caption->height() * k()) / 2);
    place_button(_btn);
}

} // namespace app
