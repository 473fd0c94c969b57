/*
 * Carries a row index beside the event's type; clone() copies both into a new event, and
 * to_string_fields() gives the index as text.
 */
#include "ListEvent.h"

namespace app {

ListEvent::ListEvent(const QString& type, int index) : Event(type), _index(index) {}

std::unique_ptr<platform::Event> ListEvent::clone() const {
    return std::make_unique<ListEvent>(type(), _index);
}

std::vector<std::pair<QString, QString>> ListEvent::to_string_fields() const {
    return {{QStringLiteral("index"), QString::number(_index)}};
}

} // namespace app
