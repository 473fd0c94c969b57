/*
 * Carries the new state of a switched control in an event.
 */
#include "CheckEvent.h"

namespace app {

CheckEvent::CheckEvent(const QString& type, bool checked) : Event(type), _checked(checked) {}

// Builds the derived type, so a copy made through the base keeps the checked state.
std::unique_ptr<platform::Event> CheckEvent::clone() const {
    return std::make_unique<CheckEvent>(type(), _checked);
}

std::vector<std::pair<QString, QString>> CheckEvent::to_string_fields() const {
    return {{QStringLiteral("checked"), _checked ? QStringLiteral("true") : QStringLiteral("false")}};
}

} // namespace app
