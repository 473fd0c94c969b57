#pragma once

#include "platform/Event.h"

namespace app {

// A change of the user's broadcast, or its deletion by the site.
class BroadcastInfoEvent : public platform::Event {
public:
    static inline const QString UPDATE = QStringLiteral("UpdateBroadcastInfoEvent");
    static inline const QString DELETE = QStringLiteral("DeleteBroadcastInfoEvent");

    explicit BroadcastInfoEvent(const QString& type) : Event(type) {}
    std::unique_ptr<platform::Event> clone() const override { return std::make_unique<BroadcastInfoEvent>(type()); }

protected:
    QString class_name() const override { return QStringLiteral("BroadcastInfoEvent"); }
};

} // namespace app
