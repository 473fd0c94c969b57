/*
 * Tells listeners how a lookup ended by its type string alone; the values found stay in
 * BroadcastApi, to be read from there.
 */
#pragma once

#include "platform/Event.h"

namespace app {

// The outcome of a publish point lookup.
class BroadcastApiEvent : public platform::Event {
public:
    static inline const QString UPDATE_SUCCESS = QStringLiteral("UpdateSuccessBroadcastApiEvent");
    static inline const QString UPDATE_FAIL = QStringLiteral("UpdateFailBroadcastApiEvent");

    explicit BroadcastApiEvent(const QString& type) : Event(type) {}
    // Copies the type only, so a field added to this class must be passed on here too.
    std::unique_ptr<platform::Event> clone() const override { return std::make_unique<BroadcastApiEvent>(type()); }

protected:
    QString class_name() const override { return QStringLiteral("BroadcastApiEvent"); }
};

} // namespace app
