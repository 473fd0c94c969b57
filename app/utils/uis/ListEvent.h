#pragma once

#include "platform/Event.h"

namespace app {

// The checked row of a list has changed; index is the new one.
class ListEvent : public platform::Event {
public:
    static inline const QString SELECT_CHANGED = QStringLiteral("SelectChangedListEvent");

    explicit ListEvent(const QString& type, int index = -1);

    int index() const { return _index; }
    std::unique_ptr<platform::Event> clone() const override;

protected:
    QString class_name() const override { return QStringLiteral("ListEvent"); }
    std::vector<std::pair<QString, QString>> to_string_fields() const override;

private:
    int _index = -1;
};

} // namespace app
