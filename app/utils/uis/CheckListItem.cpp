/*
 * Builds a row from its drawing and keeps pointers to the parts it changes later; the caption is
 * read back from the text item, not from a copy. The constructor applies the checked state and the
 * layout itself.
 */
#include "CheckListItem.h"

#include "CheckEvent.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

namespace app {

namespace {
void take_input_from(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        child->setAcceptedMouseButtons(Qt::NoButton);
        take_input_from(child);
    }
}
} // namespace

CheckListItem::CheckListItem(const QString& caption, bool checked, QQuickItem* parent) : QQuickItem(parent) {
    QQuickItem* drawing =
        platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/utils/uis/CheckListItem.qml")));
    _bg = kit::ResReader::read(drawing, QStringLiteral("bg_res"));
    _caption =
        qobject_cast<QQuickItem*>(kit::ResReader::read(drawing, QStringLiteral("caption_res"), "QQuickText"));
    _galka = kit::ResReader::read(drawing, QStringLiteral("galka_res"));
    // Runs after the load because the walk reaches only the children that exist by now.
    take_input_from(this);
    _caption->setProperty("text", caption);
    set_checked(checked);
    set_width(width());
}

QString CheckListItem::caption() const {
    return _caption->property("text").toString();
}

bool CheckListItem::checked() const {
    return _galka->isVisible();
}

void CheckListItem::set_checked(bool checked) {
    _galka->setVisible(checked);
    _caption->setProperty("color", checked ? CHECKED_COLOR : UNCHECKED_COLOR);
    // Raised on each call, even if the state stays the same.
    CheckEvent event(CheckEvent::CHANGED, checked);
    dispatch_event(event);
}

void CheckListItem::set_width(double width) {
    setWidth(width);
    _bg->setWidth(width);
    // For a width of 640 and a mark 20 wide, the mark sits at 640 - 21 - 20 = 599.
    _galka->setX(width - MARK_RIGHT - _galka->width());
    _caption->setWidth(width - CAPTION_SPARE - _galka->width());
}

} // namespace app
