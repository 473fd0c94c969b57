#pragma once

#include "platform/Event.h"

namespace app {

// A two-state control has switched; checked is the new state.
class CheckEvent : public platform::Event {
public:
    static inline const QString CHANGED = QStringLiteral("ChangedCheckEvent");

    explicit CheckEvent(const QString& type, bool checked = false);

    bool checked() const { return _checked; }
    std::unique_ptr<platform::Event> clone() const override;

protected:
    QString class_name() const override { return QStringLiteral("CheckEvent"); }
    std::vector<std::pair<QString, QString>> to_string_fields() const override;

private:
    bool _checked = false;
};

} // namespace app
