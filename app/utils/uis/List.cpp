/*
 * Stacks chat lines in a scaled container and scrolls by moving that container. Touches reach the
 * strip, which passes them to on_press(), on_move() and on_release(); these turn pointer steps
 * into scroll() calls. Changes of content, scale or size also end in scroll(), the one place that
 * limits the offset and decides which lines show. It relies on the container's height, so that has
 * to be up to date before each call.
 */
#include "List.h"

#include "ChatMessage.h"

#include <QMouseEvent>
#include <algorithm>

namespace app {

namespace {

// The transparent strip that takes the drags and hands them to its list.
class Scroller : public QQuickItem {
public:
    Scroller(List* list, QQuickItem* parent) : QQuickItem(parent), _list(list) {
        setAcceptedMouseButtons(Qt::LeftButton);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // An accepted press makes the strip the mouse grabber, so the moves and the release that
        // follow come here too.
        event->accept();
        _list->on_press(event->scenePosition());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        event->accept();
        _list->on_move(event->scenePosition());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        _list->on_release(event->scenePosition());
    }

private:
    List* _list;
};

} // namespace

List::List(QQuickItem* parent) : QQuickItem(parent) {
    setClip(true);
    _output = new QQuickItem(this);
    _output->setTransformOrigin(QQuickItem::TopLeft);
    _scroller = new Scroller(this, this);
    _scroller->setZ(1); // above the lines
    // These are the values _w and _h start with, so geometryChange() sees no difference and the
    // strip has to be placed by hand below.
    setSize(QSizeF(DEF_W, DEF_H));
    _scroller->setPosition(QPointF(STRIP_X * _w, 0));
    _scroller->setSize(QSizeF(STRIP_W * _w, _h));
}

List::~List() = default;

void List::add_item(ChatMessage* line) {
    if (!line)
        return;
    // The empty check keeps front() valid when the limit is 0 or less.
    if (count() >= _max_items && !_items.empty()) {
        delete _items.front();
        _items.erase(_items.begin());
        restack();
    }
    // Owned as well as shown: the lines go with the list.
    line->setParent(_output);
    line->setParentItem(_output);
    line->setPosition(QPointF(0, _next_item_pos));
    // Undoes the container's scale: at scale 2 a list 620 wide gives lines of 310, which show as
    // 620.
    line->setWidth(_w / content_scale());
    _items.push_back(line);
    _next_item_pos += line->height();
    _output->setHeight(_next_item_pos);
    scroll(-line->height() * content_scale());
}

void List::clear_items() {
    for (ChatMessage* line : _items)
        delete line;
    _items.clear();
    _next_item_pos = 0;
    // Zeroed before scroll(), whose limit then lies above 0 for a list 300 high (300 - 0 - 20 =
    // 280), so the offset returns to 0.
    _output->setHeight(0);
    scroll(0);
}

void List::set_max_items(int count) {
    _max_items = count;
}

double List::content_scale() const {
    return _output->scale();
}

void List::set_content_scale(double scale) {
    // Asked before the scale changes, since the answer depends on the scale and the old heights.
    const bool at_end = showing_end();
    _output->setScale(scale);
    fit_widths();
    restack();
    keep_end(at_end);
}

bool List::showing_end() const {
    return _output->y() <= lowest_offset() + VIEW_SLACK;
}

double List::lowest_offset() const {
    return _h - _output->height() * content_scale() - BOTTOM_MARGIN;
}

void List::keep_end(bool at_end) {
    // A list that showed its newest line still does after its lines were
    // laid out anew, or every later line would arrive out of view.
    scroll(at_end ? lowest_offset() - _output->y() : 0);
}

double List::offset() const {
    return _output->y();
}

void List::scroll(double d) {
    const double s = content_scale();
    // With a height of 300 and 500 of content at scale 1, the offset runs from -220 to 0. Content
    // of 100 would give a lower limit of 180, and the outer min then holds the list at 0.
    const double y = std::min(0.0, std::max(lowest_offset(), _output->y() + d));
    _output->setY(y);
    for (ChatMessage* line : _items) {
        // Line positions are in container units; scale and offset turn them into the list's own.
        const bool above = line->y() * s + y < 0;
        const bool below = (line->y() + line->height()) * s + y > _h + VIEW_SLACK;
        line->set_visible(!above && !below);
    }
}

void List::restack() {
    double y = 0;
    for (ChatMessage* line : _items) {
        line->setY(y);
        y += line->height();
    }
    _next_item_pos = y;
    _output->setHeight(y);
}

void List::fit_widths() {
    const double width = _w / content_scale();
    _output->setWidth(width);
    for (ChatMessage* line : _items)
        line->setWidth(width);
}

void List::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (!_scroller)
        return;
    if (new_geometry.width() != _w) {
        const bool at_end = showing_end();
        _w = new_geometry.width();
        _scroller->setPosition(QPointF(STRIP_X * _w, 0));
        _scroller->setWidth(STRIP_W * _w);
        fit_widths();
        restack();
        keep_end(at_end);
    }
    if (new_geometry.height() != _h) {
        const double d = new_geometry.height() - _h;
        // Stored before scroll(), which must work with the new height. Going from 300 to 200 moves
        // the lines up by 100.
        _h = new_geometry.height();
        _scroller->setHeight(_h);
        // The bottom lines stay where they were.
        scroll(d);
    }
}

void List::end_touch_outside(QPointF stage_pos) {
    const QRectF bounds = mapRectToScene(QRectF(0, 0, width(), height()))
                              .adjusted(TOUCH_INSET, TOUCH_INSET, -TOUCH_INSET, -TOUCH_INSET);
    if (!bounds.contains(stage_pos)) {
        _in_touch = false;
        _ankor = 0;
    }
}

void List::on_press(QPointF stage_pos) {
    end_touch_outside(stage_pos);
    _ankor = stage_pos.y();
    _in_touch = true;
}

void List::on_move(QPointF stage_pos) {
    end_touch_outside(stage_pos);
    if (!_in_touch)
        return;
    scroll(stage_pos.y() - _ankor);
    // The anchor follows the pointer, so each move scrolls only by the distance since the last
    // one.
    _ankor = stage_pos.y();
}

void List::on_release(QPointF stage_pos) {
    end_touch_outside(stage_pos);
    if (!_in_touch)
        return;
    scroll(stage_pos.y() - _ankor);
    _ankor = 0;
    _in_touch = false;
}

} // namespace app
