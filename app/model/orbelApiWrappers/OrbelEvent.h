/*
 * Carries one of three outcome types and no data of its own; the result or error stays on the
 * OrbelRequest that dispatched it.
 */
#pragma once

#include "platform/Event.h"

namespace app {

// The outcome of one site API request.
class OrbelEvent : public platform::Event {
public:
    static inline const QString SUCCESS = QStringLiteral("SuccessOrbelEvent");
    static inline const QString FAIL = QStringLiteral("FailOrbelEvent");
    static inline const QString TIMEOUT = QStringLiteral("TimeoutOrbelEvent");

    explicit OrbelEvent(const QString& type) : Event(type) {}
    // The copy takes the type alone, the one thing the constructor is given.
    std::unique_ptr<platform::Event> clone() const override { return std::make_unique<OrbelEvent>(type()); }

protected:
    QString class_name() const override { return QStringLiteral("OrbelEvent"); }
};

} // namespace app
