#pragma once

#include "platform/Event.h"
#include "platform/rtmp/SharedObjectState.h"

#include <QStringList>
#include <vector>

namespace platform::rtmp {

// A shared object changed: the first sync after connecting (a "clear" and
// then every slot as a "change") and every change after it.
class SyncEvent : public Event {
public:
    static inline const QString SYNC = QStringLiteral("sync");

    explicit SyncEvent(std::vector<SyncChange> change_list)
        : Event(SYNC), _change_list(std::move(change_list)) {}

    const std::vector<SyncChange>& change_list() const { return _change_list; }

    std::unique_ptr<Event> clone() const override { return std::make_unique<SyncEvent>(_change_list); }

protected:
    QString class_name() const override { return QStringLiteral("SyncEvent"); }
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        QStringList parts;
        for (const SyncChange& c : _change_list)
            parts << (c.name.empty() ? c.code_text()
                                     : c.code_text() + QLatin1Char(':') + QString::fromStdString(c.name));
        return {{QStringLiteral("changeList"),
                 QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']')}};
    }

private:
    std::vector<SyncChange> _change_list;
};

} // namespace platform::rtmp
