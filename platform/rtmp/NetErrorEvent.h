#pragma once

#include "platform/Event.h"

#include <QString>

namespace platform::rtmp {

// The errors of a connection beside its statuses: input/output (the socket
// failed, the peer broke the protocol, a time-out), asynchronous (the server
// called a client method that is not there, or a handler threw) and security
// (kept for listeners; this stack has no sandbox that would raise it).
class NetErrorEvent : public Event {
public:
    static inline const QString IO_ERROR = QStringLiteral("ioError");
    static inline const QString ASYNC_ERROR = QStringLiteral("asyncError");
    static inline const QString SECURITY_ERROR = QStringLiteral("securityError");

    NetErrorEvent(const QString& type, QString text) : Event(type), _text(std::move(text)) {}

    const QString& text() const { return _text; }

    std::unique_ptr<Event> clone() const override { return std::make_unique<NetErrorEvent>(type(), _text); }

protected:
    QString class_name() const override {
        if (type() == IO_ERROR)
            return QStringLiteral("IOErrorEvent");
        if (type() == ASYNC_ERROR)
            return QStringLiteral("AsyncErrorEvent");
        return QStringLiteral("SecurityErrorEvent");
    }
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        return {{QStringLiteral("text"), QLatin1Char('"') + _text + QLatin1Char('"')}};
    }

private:
    QString _text;
};

} // namespace platform::rtmp
