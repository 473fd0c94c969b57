#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

class EventDispatcher;

// An announcement with a type text. Subclasses add fields, override clone()
// and list their fields through to_string_fields() so that toString() gives
// the standard form "[ClassName type="..." bubbles=false cancelable=false eventPhase=2 field=value]".
class Event {
public:
    explicit Event(QString type, bool bubbles = false, bool cancelable = false);
    virtual ~Event();

    const QString& type() const { return _type; }
    bool bubbles() const { return _bubbles; }
    bool cancelable() const { return _cancelable; }

    // The dispatcher that is delivering the event, none outside a dispatch.
    EventDispatcher* current_target() const { return _current_target; }

    // Listeners behind the current one are not called for this dispatch.
    void stop_immediate_propagation() { _stopped = true; }
    bool propagation_stopped() const { return _stopped; }

    virtual std::unique_ptr<Event> clone() const;
    QString toString() const;

protected:
    virtual QString class_name() const { return QStringLiteral("Event"); }
    virtual std::vector<std::pair<QString, QString>> to_string_fields() const { return {}; }

private:
    friend class EventDispatcher;

    QString _type;
    bool _bubbles = false;
    bool _cancelable = false;
    bool _stopped = false;
    EventDispatcher* _current_target = nullptr;
};

} // namespace platform
