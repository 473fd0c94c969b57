#pragma once

#include "IResizable.h"

#include <QQuickItem>
#include <QRectF>

namespace kit {
class Button;
} // namespace kit

namespace app {

// The chat panel of the broadcast screen: a sheet over the video in
// landscape, always open in portrait. The broadcast screen lays it out; its
// height is its background's height.
class ChatView : public QQuickItem {
    Q_OBJECT
public:
    explicit ChatView(QQuickItem* parent = nullptr);

    bool opened() const { return _opened; }
    void set_opened(bool opened);
    // Places and sizes the input line (designed at 900 by 58).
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
    QQuickItem* input_fld() const { return _input_fld; }
    QQuickItem* output() const { return _output; }
    double panel_height() const;

private:
    bool _opened = false;
    bool _minimized = false;
    double _offset = 0;
    kit::Button* _open_btn = nullptr;
    kit::Button* _close_btn = nullptr;
    QQuickItem* _caption = nullptr;
    QQuickItem* _bg = nullptr;
    QQuickItem* _input = nullptr;
    QQuickItem* _input_fld = nullptr;
    QQuickItem* _output = nullptr;
};

} // namespace app
