#pragma once

#include "Event.h"

#include <QPointF>
#include <QPointer>
#include <QQuickItem>

namespace platform {

// A key released anywhere in the application.
class KeyboardEvent : public Event {
public:
    static inline const QString KEY_UP = QStringLiteral("keyUp");

    KeyboardEvent(const QString& type, int key_code) : Event(type, true, false), _key_code(key_code) {}
    int key_code() const { return _key_code; }
    std::unique_ptr<Event> clone() const override { return std::make_unique<KeyboardEvent>(type(), _key_code); }

protected:
    QString class_name() const override { return QStringLiteral("KeyboardEvent"); }
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        return {{QStringLiteral("keyCode"), QString::number(_key_code)}};
    }

private:
    int _key_code = 0;
};

// A click on the stage. The target is the item that takes pointer input under
// the point (an item whose parts take none is the target for a click on them),
// or the topmost item under the point when none takes input.
class MouseEvent : public Event {
public:
    static inline const QString CLICK = QStringLiteral("click");

    MouseEvent(const QString& type, QQuickItem* target, QPointF stage_pos)
        : Event(type, true, false), _target(target), _stage_pos(stage_pos) {}
    QQuickItem* target() const { return _target; }
    QPointF stage_pos() const { return _stage_pos; }
    std::unique_ptr<Event> clone() const override {
        return std::make_unique<MouseEvent>(type(), _target, _stage_pos);
    }

protected:
    QString class_name() const override { return QStringLiteral("MouseEvent"); }
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        return {{QStringLiteral("stageX"), QString::number(_stage_pos.x())},
                {QStringLiteral("stageY"), QString::number(_stage_pos.y())}};
    }

private:
    QPointer<QQuickItem> _target;
    QPointF _stage_pos;
};

} // namespace platform
