/*
 * Stacks items in an inner holder and scrolls by moving that holder's y, which is itself the
 * scroll offset. Pointer input comes in through the list's own mouse handlers or through the
 * filter on its children, and both feed on_press(), on_move() and on_release() with scene
 * positions. A long enough move goes to scroll(), which bounds the offset, works out the visible
 * range again and calls the scroll handler. A release inside the list goes on to on_tap(), which
 * looks for the item under it.
 */
#include "VertScrollableList.h"

#include <QCursor>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <exception>

namespace kit {

VertScrollableList::VertScrollableList(ClickHandler click_handler, bool pass_taps, QQuickItem* parent)
    : QQuickItem(parent), _pass_taps(pass_taps), _click_handler(std::move(click_handler)) {
    setObjectName(QStringLiteral("vert_scrollable_list"));
    setSize(QSizeF(DEF_WIDTH, DEF_HEIGHT));
    setClip(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::PointingHandCursor);
    _item_holder = new QQuickItem(this);
    _item_holder->setObjectName(QStringLiteral("item_holder"));
    _item_holder->setTransformOrigin(QQuickItem::TopLeft);
    if (pass_taps)
        setFiltersChildMouseEvents(true);
    else
        // A disabled holder lets every press fall through to the list.
        _item_holder->setEnabled(false);
}

void VertScrollableList::add_item(QQuickItem* item) {
    if (!item)
        return;
    // The height is read here once for the stacking, so an item needs its final height before it
    // is added; growing later does not push down the items below it.
    item->setY(_item_y);
    item->setParentItem(_item_holder);
    // A visual parent alone does not delete the item: an item that nobody
    // owns yet is the list's from now on.
    if (!item->parent())
        item->setParent(_item_holder);
    _items.append(item);
    _item_y += item->height();
}

QQuickItem* VertScrollableList::get_item(int index) const {
    return index >= 0 && index < _items.size() ? _items[index] : nullptr;
}

int VertScrollableList::count() const {
    return int(_items.size());
}

void VertScrollableList::clear() {
    for (QQuickItem* item : std::as_const(_items)) {
        item->setParentItem(nullptr);
        // The QObject parent tells who owns the item: add_item() makes the holder the parent of
        // items that had none. Other items are only taken off the holder and live on.
        if (item->parent() == _item_holder)
            delete item;
    }
    _items.clear();
    _item_y = 0;
}

double VertScrollableList::scaleX() const {
    return _item_holder->scale();
}

double VertScrollableList::scaleY() const {
    return _item_holder->scale();
}

void VertScrollableList::set_scaleX(double value) {
    _item_holder->setScale(value);
}

void VertScrollableList::set_scaleY(double value) {
    _item_holder->setScale(value);
}

double VertScrollableList::offset() const {
    return _item_holder->y();
}

double VertScrollableList::displayed_height() const {
    double bottom = 0;
    for (const QQuickItem* item : _items)
        bottom = std::max(bottom, item->y() + item->height());
    return bottom * _item_holder->scale();
}

void VertScrollableList::scroll(double distance) {
    double y = _item_holder->y() + distance;
    // The lower bound comes first and 0 last, so a stack shorter than the list stays at the top.
    // With a height of 55, content of 200 allows offsets from -165 (55 - 200 - 20) to 0; content
    // of 30 gives a bound of 5, which the next line brings back to 0.
    y = std::max(y, height() - displayed_height() - BOTTOM_MARGIN);
    y = std::min(y, 0.0);
    _item_holder->setY(y);
    find_visible_items();
    if (_scroll_handler) {
        // The handler's faults are its own; the list goes on scrolling.
        try {
            _scroll_handler();
        } catch (const std::exception&) {
        }
    }
}

void VertScrollableList::scroll_to_item(int index) {
    if (index < 0 || index >= count())
        return;
    // scroll() takes a distance, not a target, so the current offset is taken out. At offset -40
    // and scale 1, an item at y 100 gives a distance of -60 and the list ends at -100, if the
    // bounds allow it.
    scroll(-(offset() + _items[index]->y() * _item_holder->scale()));
}

void VertScrollableList::find_visible_items() {
    _top = 0;
    _bot = 0;
    if (_items.isEmpty())
        return;
    const double k = _item_holder->scale();
    const double y = offset();
    double sum = 0;
    int i = 0;
    // The sum is the bottom edge of item i, scaled and measured from the top of the stack. With
    // items of 30 and an offset of -40, the first ends at -10 and the second at 20, so the top
    // index is 1.
    for (; i < count(); ++i) {
        sum += _items[i]->height() * k;
        if (y + sum > 0)
            break;
    }
    // When the whole stack lies above the top edge the loop runs out with i equal to the count,
    // and the last item is taken instead.
    _top = unsigned(std::min(i, count() - 1));
    // When the stack ends above the bottom edge, the last item is the last one seen.
    _bot = unsigned(count() - 1);
    for (int j = int(_top) + 1; j < count(); ++j) {
        sum += _items[j]->height() * k;
        if (y + sum > height()) {
            _bot = unsigned(j);
            break;
        }
    }
}

void VertScrollableList::on_press(QPointF scene_pos) {
    _scroll_ankor = scene_pos.y();
    _following = true;
}

bool VertScrollableList::on_move(QPointF scene_pos) {
    if (!_following)
        return false;
    const double d = scene_pos.y() - _scroll_ankor;
    // The distance counts from the last step, not from the last event, so slow moves add up. After
    // a press at 100, moves to 110 and 130 do nothing, and 131 scrolls by the whole 31.
    if (std::abs(d) <= DRAG_STEP)
        return false;
    _moved = true;
    scroll(d);
    _scroll_ankor = scene_pos.y();
    return true;
}

void VertScrollableList::on_release(QPointF scene_pos) {
    if (!_following)
        return;
    _following = false;
    const double d = scene_pos.y() - _scroll_ankor;
    if (std::abs(d) > DRAG_STEP) {
        scroll(d);
        _scroll_ankor = scene_pos.y();
    }
    if (contains(mapFromScene(scene_pos)))
        on_tap(scene_pos);
}

void VertScrollableList::on_tap(QPointF scene_pos) {
    if (!_click_handler)
        return;
    // A tap that gets here after a drag spends the flag and reports nothing, so the next one
    // counts again.
    if (_moved) {
        _moved = false;
        return;
    }
    for (int i = 0; i < count(); ++i) {
        const QQuickItem* item = _items[i];
        if (item->contains(item->mapFromScene(scene_pos))) {
            try {
                _click_handler(i);
            } catch (const std::exception&) {
            }
            return;
        }
    }
}

void VertScrollableList::mousePressEvent(QMouseEvent* event) {
    on_press(event->scenePosition());
    // Accepting the press makes the list the mouse grabber, which is what brings it the moves and
    // the release that follow.
    event->accept();
}

void VertScrollableList::mouseMoveEvent(QMouseEvent* event) {
    on_move(event->scenePosition());
    event->accept();
}

void VertScrollableList::mouseReleaseEvent(QMouseEvent* event) {
    on_release(event->scenePosition());
    event->accept();
}

void VertScrollableList::mouseUngrabEvent() {
    // Once the grab is lost, on_move() and on_release() ignore what comes until the next press.
    _following = false;
}

bool VertScrollableList::childMouseEventFilter(QQuickItem*, QEvent* event) {
    // Watches, and the item under the finger still gets the event, until a drag step.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        on_press(static_cast<QMouseEvent*>(event)->scenePosition());
        break;
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (on_move(move->scenePosition())) {
            // A drag is the list's: the item under the finger must not take its end for a tap.
            move->setExclusiveGrabber(move->point(0), this);
            // With the grab moved to the list, the rest of the touch arrives at its own mouse
            // handlers instead of this filter.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        on_release(static_cast<QMouseEvent*>(event)->scenePosition());
        break;
    default:
        break;
    }
    return false;
}

} // namespace kit
