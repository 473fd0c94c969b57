/*
 * Stacks rows and delimiters in a child item and scrolls by moving that child inside the clipped
 * list. A running content height places each new entry and limits the scrolling. A press records
 * the row under the finger, moves scroll, and the release selects that row only if no drag took
 * place. At most one row is checked, tracked by its index, and a change of selection through
 * set_checked_index() raises an event.
 */
#include "CheckList.h"

#include "CheckListItem.h"
#include "CheckListLine.h"
#include "ListEvent.h"

#include <QCursor>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

namespace app {

CheckList::CheckList(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("check_list"));
    setTransformOrigin(QQuickItem::TopLeft);
    setClip(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    _output = new QQuickItem(this);
    _output->setObjectName(QStringLiteral("output"));
    set_visible_area(_w, _h, 1);
}

CheckListItem* CheckList::item(int index) const {
    return index >= 0 && index < _items.size() ? _items[index] : nullptr;
}

double CheckList::offset() const {
    return _output->y();
}

void CheckList::add_item(const QString& caption, bool checked) {
    auto* row = new CheckListItem(caption, checked, _output);
    if (checked) {
        if (CheckListItem* previous = item(_checked_index))
            previous->set_checked(false);
        // The row is not appended yet, so count() is the index it will get. No event is raised for
        // a row added as checked.
        _checked_index = count();
    }
    row->setY(_item_h);
    row->set_width(_w / scale());
    _item_h += row->height();
    row->setParentItem(_output);
    row->setCursor(Qt::PointingHandCursor);
    _items.append(row);
}

void CheckList::add_delimiter() {
    auto* line = new CheckListLine(_output);
    line->setPosition(QPointF(0, _item_h));
    line->setWidth(DELIMITER_W);
    _delimiters.append(line);
    _item_h += CheckListLine::THICKNESS;
}

void CheckList::set_visible_area(double width, double height, double scale) {
    _w = width;
    _h = height;
    for (CheckListItem* row : std::as_const(_items))
        row->set_width(width / scale);
    // Must precede scroll(), which divides by the current scale. At scale 2, a width of 480
    // becomes 240 list units.
    setScale(scale);
    // The clip is the item's own rectangle: the visible area in the list's units.
    setSize(QSizeF(width / scale, height / scale));
    // A zero move only applies the limits again, as the new area may leave the old offset out of
    // range.
    scroll(0);
}

void CheckList::set_checked_index(int index) {
    if (_items.isEmpty())
        return;
    index = std::clamp(index, 0, count() - 1);
    if (index == _checked_index)
        return;
    if (CheckListItem* previous = item(_checked_index))
        previous->set_checked(false);
    _items[index]->set_checked(true);
    // Stored before the event goes out, so listeners see the new selection.
    _checked_index = index;
    ListEvent event(ListEvent::SELECT_CHANGED, index);
    dispatch_event(event);
}

// Deletes the entries and returns the position, content height and selection to their empty state,
// without an event.
void CheckList::cleanup() {
    qDeleteAll(_items);
    _items.clear();
    qDeleteAll(_delimiters);
    _delimiters.clear();
    _checked_index = -1;
    _item_h = 0;
    _output->setY(0);
}

void CheckList::scroll(double stage_distance) {
    // The finger's distance on the stage, in the list's own units, so that the rows follow it.
    double y = _output->y() + stage_distance / scale();
    // With 300 units visible and 500 of content, y stays between -200 and 0. Content of 200 makes
    // the lower limit 100, and the next line brings that back to 0, so short lists stay at the
    // top.
    y = std::max(y, _h / scale() - _item_h);
    y = std::min(y, 0.0);
    _output->setY(y);
}

int CheckList::row_at(QPointF scene_pos) const {
    for (int i = 0; i < count(); ++i)
        if (_items[i]->QQuickItem::contains(_items[i]->mapFromScene(scene_pos)))
            return i;
    return -1;
}

void CheckList::mousePressEvent(QMouseEvent* event) {
    event->accept();
    _ankor = event->scenePosition().y();
    _in_touch = true;
    _dragged = false;
    _pressed_row = row_at(event->scenePosition());
}

void CheckList::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!_in_touch)
        return;
    const double d = event->scenePosition().y() - _ankor;
    // The anchor stays put for small moves, so slow ones add up until they pass the step.
    if (std::abs(d) <= DRAG_STEP)
        return;
    scroll(d);
    _dragged = true;
    _ankor = event->scenePosition().y();
}

void CheckList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!_in_touch)
        return;
    const double d = event->scenePosition().y() - _ankor;
    scroll(d);
    _ankor = 0;
    _in_touch = false;
    if (std::abs(d) > DRAG_STEP)
        _dragged = true;
    // A drag ends over some row, as the rows follow the finger: only a tap checks one.
    const int row = row_at(event->scenePosition());
    // The row is looked up after the last scroll and must be the one pressed; delimiters and empty
    // space give -1 and select nothing.
    if (!_dragged && row >= 0 && row == _pressed_row)
        set_checked_index(row);
}

// Losing the grab ends the touch, so later moves or a release are ignored until a new press.
void CheckList::mouseUngrabEvent() {
    _in_touch = false;
}

} // namespace app
