#pragma once

#include <QPointF>
#include <QQuickItem>
#include <functional>

namespace kit {

// A clipped vertical stack of items that the user scrolls by dragging. Drags
// move the stack in steps of more than DRAG_STEP stage units, so a press and
// release closer than that scroll nothing. With a tap handler a tap on an
// item reports its index; the tap that ends a drag reports nothing.
//
// The list itself stays unscaled: its width, height and scroll offset are in
// screen units, and scaleX/scaleY scale the items' holder.
class VertScrollableList : public QQuickItem {
    Q_OBJECT
public:
    static constexpr double DEF_WIDTH = 300;
    static constexpr double DEF_HEIGHT = 55;
    static constexpr double BOTTOM_MARGIN = 20; // the empty space allowed below the last item
    static constexpr double DRAG_STEP = 30;

    using ClickHandler = std::function<void(int)>;
    using ScrollHandler = std::function<void()>;

    // With pass_taps false the items take no pointer input: every press, release
    // and tap belongs to the list. With it true the items get them first and
    // the list follows the drag behind them; once a drag moves the list, the
    // rest of that touch is the list's alone.
    explicit VertScrollableList(ClickHandler click_handler = nullptr, bool pass_taps = false,
                                QQuickItem* parent = nullptr);

    // Appends the item below the last one; a missing item is ignored. An item
    // without a QObject parent becomes the list's and dies with it.
    void add_item(QQuickItem* item);
    QQuickItem* get_item(int index) const;
    int count() const;
    // Removes every item, deleting those the list owns; the next goes to y 0
    // again and the offset stays.
    void clear();

    double scaleX() const;
    double scaleY() const;
    // Either scales the holder evenly on both axes.
    void set_scaleX(double value);
    void set_scaleY(double value);

    void set_click_handler(ClickHandler handler) { _click_handler = std::move(handler); }
    void set_scroll_handler(ScrollHandler handler) { _scroll_handler = std::move(handler); }

    unsigned top_item() const { return _top; }
    unsigned bot_item() const { return _bot; }

    // The holder's offset, 0 or less, in screen units.
    double offset() const;
    QQuickItem* item_holder() const { return _item_holder; }

    void scroll(double distance);
    // Brings the item's top to the list's top edge, as far as the bounds allow.
    void scroll_to_item(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;

private:
    void on_press(QPointF scene_pos);
    bool on_move(QPointF scene_pos); // true when it scrolled
    void on_release(QPointF scene_pos);
    void on_tap(QPointF scene_pos);
    void find_visible_items();
    double displayed_height() const;

    QQuickItem* _item_holder = nullptr;
    QList<QQuickItem*> _items;
    double _item_y = 0;
    double _scroll_ankor = 0;
    bool _moved = false;
    bool _following = false;
    bool _pass_taps = false;
    ClickHandler _click_handler;
    ScrollHandler _scroll_handler;
    unsigned _top = 0;
    unsigned _bot = 0;
};

} // namespace kit
