#pragma once

#include "ChatEvent.h"

#include "platform/EventDispatcher.h"
#include "platform/rtmp/Amf0Value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Timer;
}
namespace platform::rtmp {
class NetConnection;
class NetStatusEvent;
class Responder;
} // namespace platform::rtmp

namespace app {

// The application's one connection to the chat room of the current broadcast:
// it sends the user's lines (and the publisher's angle messages), passes on
// every line the server pushes except the user's own angle messages, keeps
// one unsent line for the next connection and reconnects on its own after a
// failure, every RECONNECT_DELAY ms without limit.
class ChatModel : public QObject, public platform::EventDispatcher {
    Q_OBJECT
    class Locker;

public:
    static inline const QString& ENABLED = ChatEvent::ENABLED;
    static inline const QString& DISABLED = ChatEvent::DISABLED;
    static inline const QString& CORVEX_ERROR = ChatEvent::CORVEX_ERROR;
    static inline const QString& INPUT = ChatEvent::INPUT;
    static inline const QString& TEXT = ChatEvent::TEXT;
    static constexpr int RECONNECT_DELAY = 2000;
    static inline const QString CHAT_ERROR_CODE = QStringLiteral("Corvex.Chat.Error");

    // Only inst() constructs; anything else fails.
    explicit ChatModel(const Locker* token);
    ~ChatModel() override;

    static ChatModel* inst();

    // Drops any connection and connects anew to the chat address, also when it is unchanged.
    void set_server(const QString& address);
    // Stops reconnecting and drops the connection; the address and a pending line stay.
    void disconnect();
    // Sends the trimmed line, or keeps it (replacing any kept before) until the next connect.
    void send_msg(const QString& text);
    // Asks the chat screen to append the text to its input line; sends nothing.
    void add_msg(const QString& text);

    template <class R, class M> static void add_event_listener(const QString& type, R* receiver, M method) {
        inst()->platform::EventDispatcher::add_event_listener(type, receiver, method);
    }
    template <class R, class M>
    static void remove_event_listener(const QString& type, R* receiver, M method) {
        inst()->platform::EventDispatcher::remove_event_listener(type, receiver, method);
    }

    static void reset_for_tests();

private:
    static const Locker* locker();
    void start_reconnect_timer();
    void stop_reconnect_timer();
    // Deletes the connection later: a drop may happen inside one of its own events.
    void drop_connection(bool delete_now = false);
    void on_reconnect();
    void on_status(platform::rtmp::NetStatusEvent& event);
    void on_conn_error(platform::Event& event);
    void on_message(const std::vector<platform::amf::Value>& args);
    void send(const QString& type, platform::amf::Value mess = {});

    std::optional<QString> _server;
    QPointer<platform::rtmp::NetConnection> _conn;
    std::unique_ptr<platform::Timer> _reconnect_timer;
    std::shared_ptr<const platform::rtmp::Responder> _responder;
    std::optional<QString> _mess;
};

} // namespace app
