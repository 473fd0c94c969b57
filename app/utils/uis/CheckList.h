#pragma once

#include "platform/EventDispatcher.h"

#include <QList>
#include <QQuickItem>

namespace app {

class CheckListItem;

// A list of rows of which at most one is checked, scaled as a whole and
// clipped to its visible area, scrolled by dragging anywhere on it. Tapping
// a row checks it; every change of the checked row raises
// ListEvent::SELECT_CHANGED.
class CheckList : public QQuickItem, public platform::EventDispatcher {
    Q_OBJECT
public:
    static constexpr double DEF_W = 640;
    static constexpr double DEF_H = 200;
    static constexpr double DELIMITER_W = 958;
    static constexpr double DRAG_STEP = 3; // stage units

    explicit CheckList(QQuickItem* parent = nullptr);

    // A row below the last; a checked one takes the mark from the row that had it. Raises nothing.
    void add_item(const QString& caption, bool checked = false);
    void add_delimiter();
    // Width and height in screen units; the list's own units are those divided by the scale.
    void set_visible_area(double width, double height, double scale = 1);

    int checked_index() const { return _checked_index; }
    // Limited to the rows there are; a change moves the mark and raises SELECT_CHANGED.
    void set_checked_index(int index);

    // Removes every row and delimiter.
    void cleanup();

    int count() const { return int(_items.size()); }
    CheckListItem* item(int index) const;
    QQuickItem* output() const { return _output; }
    // The scroll position, 0 or less, in the list's own units.
    double offset() const;
    double item_h() const { return _item_h; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    void scroll(double stage_distance);
    int row_at(QPointF scene_pos) const;

    QQuickItem* _output = nullptr;
    QList<CheckListItem*> _items;
    QList<QQuickItem*> _delimiters;
    int _checked_index = -1;
    bool _in_touch = false;
    double _ankor = 0;
    double _w = DEF_W;
    double _h = DEF_H;
    double _item_h = 0;
    // The row under the press, and whether the touch has moved the list since.
    int _pressed_row = -1;
    bool _dragged = false;
};

} // namespace app
