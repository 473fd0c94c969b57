#pragma once

#include <QQuickItem>
#include <QRectF>

namespace kit {
class Button;
} // namespace kit

namespace app {

class List;

// The chat panel of the broadcast screen: a sheet over the video in
// landscape, always open in portrait. The broadcast screen places it, sizes
// its background and calls set_input_area in its resize; its height is its
// background's height.
class ChatView : public QQuickItem {
    Q_OBJECT
public:
    // The input line's design size.
    static constexpr double INPUT_W = 900;
    static constexpr double INPUT_H = 58;

    explicit ChatView(QQuickItem* parent = nullptr);

    bool opened() const { return _opened; }
    void set_opened(bool opened);
    // Places and sizes the input line.
    void set_input_area(const QRectF& area);
    // Shrinks the panel from below by the offset, once; maximize() undoes it.
    void minimize(double offset);
    void maximize();
    bool minimized() const { return _minimized; }

    kit::Button* open_btn() const { return _open_btn; }
    kit::Button* close_btn() const { return _close_btn; }
    QQuickItem* caption() const { return _caption; }
    QQuickItem* bg() const { return _bg; }
    QQuickItem* input() const { return _input; }
    // The input line's text field, a QML TextInput.
    QQuickItem* input_fld() const { return _input_fld; }
    List* output() const { return _output; }
    double panel_height() const;

    QString input_text() const;
    void set_input_text(const QString& text);
    void append_input_text(const QString& text);
    // The most characters the input line takes.
    void set_max_chars(int count);
    int max_chars() const;

    // What the soft keyboard must leave visible, in stage pixels; the lower
    // half of the stage once the view first shows, unless set before.
    QRectF keyboard_area() const { return _keyboard_area; }
    void set_keyboard_area(const QRectF& area) { _keyboard_area = area; }

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    bool _opened = false;
    bool _minimized = false;
    double _offset = 0;
    QRectF _keyboard_area;
    kit::Button* _open_btn = nullptr;
    kit::Button* _close_btn = nullptr;
    QQuickItem* _caption = nullptr;
    QQuickItem* _bg = nullptr;
    QQuickItem* _input = nullptr;
    QQuickItem* _input_bg = nullptr;
    QQuickItem* _input_fld = nullptr;
    List* _output = nullptr;
};

} // namespace app
