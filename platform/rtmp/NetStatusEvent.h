#pragma once

#include "platform/Event.h"
#include "platform/rtmp/Amf0Value.h"

#include <QString>

namespace platform::rtmp {

// A status of a connection, a stream or a shared object: its info object
// carries at least "code" and "level", and whatever else the server put in.
class NetStatusEvent : public Event {
public:
    static inline const QString NET_STATUS = QStringLiteral("netStatus");

    explicit NetStatusEvent(Amf0Value info) : Event(NET_STATUS), _info(std::move(info)) {}

    const Amf0Value& info() const { return _info; }
    QString code() const { return _info["code"].text(); }
    QString level() const { return _info["level"].text(); }

    // An info object of our own making: {level, code, description}.
    static Amf0Value make_info(const QString& code, const QString& level, const QString& description = {});

    std::unique_ptr<Event> clone() const override { return std::make_unique<NetStatusEvent>(_info); }

protected:
    QString class_name() const override { return QStringLiteral("NetStatusEvent"); }
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        return {{QStringLiteral("info"), _info.to_debug_string()}};
    }

private:
    Amf0Value _info;
};

} // namespace platform::rtmp
