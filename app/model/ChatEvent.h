#pragma once

#include "platform/Event.h"
#include "platform/rtmp/Amf0Value.h"

namespace app {

// What the chat connection reports. mess is an AMF value as it came from the
// chat server (the error's status object, a received line's whole object), a
// text for TEXT, and undefined (none) for ENABLED and DISABLED.
class ChatEvent : public platform::Event {
public:
    static inline const QString ENABLED = QStringLiteral("EnabledChatEvent");
    static inline const QString DISABLED = QStringLiteral("DisabledChatEvent");
    static inline const QString CORVEX_ERROR = QStringLiteral("CorvexErrorChatEvent");
    static inline const QString INPUT = QStringLiteral("InputChatEvent");
    static inline const QString TEXT = QStringLiteral("TextChatEvent");

    explicit ChatEvent(const QString& type, platform::amf::Value mess = {})
        : Event(type), _mess(std::move(mess)) {}

    const platform::amf::Value& mess() const { return _mess; }

    std::unique_ptr<platform::Event> clone() const override {
        return std::make_unique<ChatEvent>(type(), _mess);
    }

protected:
    QString class_name() const override { return QStringLiteral("ChatEvent"); }
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        return {{QStringLiteral("mess"),
                 _mess.is_undefined() ? QStringLiteral("null") : _mess.to_debug_string()}};
    }

private:
    platform::amf::Value _mess;
};

} // namespace app
