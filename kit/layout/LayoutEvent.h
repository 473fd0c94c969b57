#pragma once

#include "platform/Event.h"

namespace kit {

// Announces a change of layout; subscribers read the new state from LayoutManager.
class LayoutEvent : public platform::Event {
public:
    static inline const QString CHANGED = QStringLiteral("changed");

    explicit LayoutEvent(const QString& type) : Event(type) {}
    std::unique_ptr<platform::Event> clone() const override;

protected:
    QString class_name() const override { return QStringLiteral("LayoutEvent"); }
};

} // namespace kit
