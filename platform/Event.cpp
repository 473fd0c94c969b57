/*
 * Holds an event's type and flags and writes the event as text, with the class name and extra
 * fields supplied by virtual methods.
 */
#include "Event.h"

namespace platform {

Event::Event(QString type, bool bubbles, bool cancelable)
    : _type(std::move(type)), _bubbles(bubbles), _cancelable(cancelable) {}

Event::~Event() = default;

// The copy starts unstopped and without a current target, since dispatch state is not passed on.
std::unique_ptr<Event> Event::clone() const {
    return std::make_unique<Event>(_type, _bubbles, _cancelable);
}

QString Event::toString() const {
    QString s = QStringLiteral("[%1 type=\"%2\" bubbles=%3 cancelable=%4 eventPhase=2")
                    .arg(class_name(), _type, _bubbles ? QStringLiteral("true") : QStringLiteral("false"),
                         _cancelable ? QStringLiteral("true") : QStringLiteral("false"));
    for (const auto& [name, value] : to_string_fields())
        s += QLatin1Char(' ') + name + QLatin1Char('=') + value;
    s += QLatin1Char(']');
    return s;
}

} // namespace platform
