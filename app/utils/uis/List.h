#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace app {

class ChatMessage;

// The chat panel's list of lines: the lines stacked from the top in a
// scaled container whose vertical offset is the scroll position, clipped to
// the list's rectangle, with a touch strip above them for dragging. It holds
// at most max_items lines; a new one pushes out the oldest. Only lines wholly
// in view show.
class List : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr double DEF_W = 620;
    static constexpr double DEF_H = 300;
    static constexpr int DEF_MAX_ITEMS = 100;
    static constexpr double BOTTOM_MARGIN = 20; // below the last line when scrolled to the end
    static constexpr double STRIP_X = 0.39;     // of the width, where the touch strip starts
    static constexpr double STRIP_W = 0.6;      // of the width
    static constexpr double TOUCH_INSET = 5;    // a pointer this near the edge ends a drag
    static constexpr double VIEW_SLACK = 0.5;   // a line may pass the bottom by this and show

    explicit List(QQuickItem* parent = nullptr);
    ~List() override;

    // Takes the line; a missing one is ignored.
    void add_item(ChatMessage* line);
    void clear_items();
    void set_max_items(int count);
    int max_items() const { return _max_items; }

    // The container's scale; lines are laid out for the list's width divided by it.
    double content_scale() const;
    void set_content_scale(double scale);

    int count() const { return int(_items.size()); }
    ChatMessage* item_at(int index) const { return _items.at(std::size_t(index)); }
    double offset() const;
    double next_item_pos() const { return _next_item_pos; }
    QQuickItem* output() const { return _output; }
    QQuickItem* scroller() const { return _scroller; }
    bool in_touch() const { return _in_touch; }

    // Moves the lines by d within the bounds, then shows only the lines wholly in view.
    void scroll(double d);

    // The touch strip's pointer, in stage coordinates.
    void on_press(QPointF stage_pos);
    void on_move(QPointF stage_pos);
    void on_release(QPointF stage_pos);

protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

private:
    void restack();
    void fit_widths();
    void end_touch_outside(QPointF stage_pos);
    double lowest_offset() const;
    bool showing_end() const;
    void keep_end(bool at_end);

    int _max_items = DEF_MAX_ITEMS;
    QQuickItem* _output = nullptr;
    QQuickItem* _scroller = nullptr;
    std::vector<ChatMessage*> _items;
    double _next_item_pos = 0;
    bool _in_touch = false;
    double _ankor = 0;
    double _w = DEF_W;
    double _h = DEF_H;
};

} // namespace app
