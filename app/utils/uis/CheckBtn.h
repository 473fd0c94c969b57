#pragma once

#include "platform/EventDispatcher.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace app {

// A two-state toggle: on_res shows while checked, off_res while not. It
// switches on the press, before the finger is lifted, and raises
// CheckEvent::CHANGED with the new state.
class CheckBtn : public QQuickItem, public platform::EventDispatcher {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit CheckBtn(QQuickItem* parent = nullptr);

    bool checked() const { return _checked; }
    // A different value switches exactly as a press does, event included; the same does nothing.
    void set_checked(bool checked);

    QQuickItem* on() const { return _on; }
    QQuickItem* off() const { return _off; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void toggle();

    bool _checked = false;
    QQuickItem* _on = nullptr;
    QQuickItem* _off = nullptr;
};

} // namespace app
