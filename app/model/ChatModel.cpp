/*
 * Holds the single chat connection: set_server() opens it, status codes and the server's
 * drawMessage calls come in and leave as ChatEvents, and send_msg() sends lines out. A one-tick
 * timer retries a connect that fails or drops. While there is no connection the latest line waits
 * in _mess and goes out after the next successful connect. Listeners may replace or drop the
 * connection while an event is being dispatched, so on_status() checks _conn again before it goes
 * on.
 */
#include "ChatModel.h"

#include "Log.h"
#include "orbelApiWrappers/OrbelApi.h"
#include "utils/TextUtils.h"

#include "platform/IllegalOperationError.h"
#include "platform/Timer.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetErrorEvent.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/Responder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <utility>

namespace app {

using platform::amf::Value;
using platform::rtmp::NetConnection;
using platform::rtmp::NetErrorEvent;
using platform::rtmp::NetStatusEvent;

// The constructor compares addresses, so only the one token inside locker() opens it.
class ChatModel::Locker {};

namespace {

const QString CONNECT_SUCCESS = QStringLiteral("NetConnection.Connect.Success");
const QString DRAW_MESSAGE = QStringLiteral("drawMessage");

std::unique_ptr<ChatModel>& instance() {
    static std::unique_ptr<ChatModel> ptr;
    return ptr;
}

// A cheap look at the braces only; on_message() still parses the text before trusting it to be
// JSON.
bool is_json(const QString& text) {
    return text.size() >= 2 && text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'));
}

// A missing session id is sent as AMF null, which keeps the line in second place in the sendMess
// arguments.
Value session_id() {
    const std::optional<QString>& sid = OrbelApi::sid();
    return sid ? Value(*sid) : Value::null();
}

} // namespace

const ChatModel::Locker* ChatModel::locker() {
    static const Locker token;
    return &token;
}

ChatModel::ChatModel(const Locker* token) {
    if (!token || token != locker())
        throw platform::IllegalOperationError(
            QStringLiteral("class ChatModel should not be constructed from outside"));
    // The result of sendMess is not examined.
    _responder = std::make_shared<const platform::rtmp::Responder>([](const Value&) {});
}

ChatModel::~ChatModel() {
    stop_reconnect_timer();
    // Deletes at once, as a deferred deletion would depend on the event loop still running.
    drop_connection(true);
}

ChatModel* ChatModel::inst() {
    if (!instance())
        instance() = std::make_unique<ChatModel>(locker());
    return instance().get();
}

void ChatModel::reset_for_tests() {
    instance().reset();
}

void ChatModel::set_server(const QString& address) {
    stop_reconnect_timer();
    drop_connection();
    auto* conn = new NetConnection();
    _conn = conn;
    conn->add_event_listener(NetStatusEvent::NET_STATUS, this, &ChatModel::on_status);
    for (const QString& type :
         {NetErrorEvent::SECURITY_ERROR, NetErrorEvent::IO_ERROR, NetErrorEvent::ASYNC_ERROR})
        conn->add_event_listener(type, this, &ChatModel::on_conn_error);
    conn->set_client_method(DRAW_MESSAGE, [this](const std::vector<Value>& args) {
        on_message(args);
        return Value();
    });
    if (!conn->connect(address, {session_id()})) {
        Log::write(QStringLiteral("ChatModel::set server(). ") + conn->connect_error());
        return;
    }
    // Armed along with the attempt, so one that brings no status at all is also tried again; a
    // successful connect stops the timer.
    start_reconnect_timer();
    _server = address;
}

// A line waiting in _mess survives this and goes out after a later set_server() connects.
void ChatModel::disconnect() {
    stop_reconnect_timer();
    drop_connection();
}

// Deletion is normally deferred because the call may come from a listener running inside one of
// this connection's own events.
void ChatModel::drop_connection(bool delete_now) {
    if (!_conn)
        return;
    NetConnection* conn = _conn;
    // Cleared before the close, so a send_msg() made meanwhile keeps its line instead of using a
    // closing connection.
    _conn = nullptr;
    // Not listened to any more, its close raises nothing here.
    conn->remove_event_listener(NetStatusEvent::NET_STATUS, this, &ChatModel::on_status);
    for (const QString& type :
         {NetErrorEvent::SECURITY_ERROR, NetErrorEvent::IO_ERROR, NetErrorEvent::ASYNC_ERROR})
        conn->remove_event_listener(type, this, &ChatModel::on_conn_error);
    // The handler captures this model, while the connection can live on until its deferred
    // deletion.
    conn->set_client_method(DRAW_MESSAGE, {});
    conn->close();
    if (delete_now)
        delete conn;
    else
        conn->deleteLater();
}

// The timer ticks once and on_reconnect() does not arm it again; the next bad status does.
void ChatModel::start_reconnect_timer() {
    if (!_reconnect_timer) {
        _reconnect_timer = std::make_unique<platform::Timer>(RECONNECT_DELAY, 1);
        connect(_reconnect_timer.get(), &platform::Timer::tick, this, &ChatModel::on_reconnect);
    }
    // A running count begins again from zero.
    _reconnect_timer->reset();
    _reconnect_timer->start();
}

void ChatModel::stop_reconnect_timer() {
    if (!_reconnect_timer)
        return;
    _reconnect_timer->stop();
    // Cut off from this model first, so the discarded timer cannot call on_reconnect() before it
    // is deleted.
    QObject::disconnect(_reconnect_timer.get(), nullptr, this, nullptr);
    // It may be the one ticking.
    _reconnect_timer.release()->deleteLater();
}

void ChatModel::on_reconnect() {
    // The session id is not passed again: each sendMess carries it.
    if (_conn && _server)
        _conn->connect(*_server);
}

void ChatModel::on_status(NetStatusEvent& event) {
    const QString code = event.code();
    // Remembers which connection this status belongs to. A QPointer turns null if a listener has
    // the object deleted, so the comparisons below hold in that case too.
    const QPointer<NetConnection> conn = _conn;
    if (code == CONNECT_SUCCESS) {
        send(ENABLED);
        if (!conn || _conn != conn) // a listener started over
            return;
        stop_reconnect_timer();
        // Out of the slot first: should the line not go, send_msg keeps it again.
        if (_mess)
            send_msg(*std::exchange(_mess, std::nullopt));
        return;
    }
    if (code == CHAT_ERROR_CODE) {
        // The server refused this client; a retry without the session id cannot be admitted.
        if (!_conn || !_conn->connected())
            stop_reconnect_timer();
        send(CORVEX_ERROR, event.info());
        return;
    }
    // Any code other than the two above counts as a lost connection, and a retry follows unless a
    // listener has replaced or dropped it.
    send(DISABLED);
    if (conn && _conn == conn)
        start_reconnect_timer();
}

// Errors are only logged; retries are decided in on_status().
void ChatModel::on_conn_error(platform::Event& event) {
    Log::write(QStringLiteral("ChatModel::on_conn_error() ") + event.toString());
}

void ChatModel::on_message(const std::vector<Value>& args) {
    const Value object = args.empty() ? Value() : args.front();
    if (const Value* id0 = object.find("id0")) {
        // Twice: the text is markup escaped for the wire, and the markup holds the line's own text escaped.
        const QString text =
            TextUtils::convert_to_special_chars(TextUtils::convert_to_special_chars((*id0)["text"].text()));
        // Only the user's own lines can be dropped. Text in braces that does not parse, or has no
        // rnd member, is passed on as an ordinary line.
        if ((*id0)["owner"].boolean_value() && is_json(text)) {
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8(), &error);
            // The user's own angle message has done its work once the server relayed it.
            if (error.error == QJsonParseError::NoError && json.isObject() &&
                json.object().contains(QStringLiteral("rnd")))
                return;
        }
    }
    // Listeners get the object as it arrived; the converted text served only the check above.
    send(INPUT, object);
}

// Blank text is dropped. Without a connection only one line is kept, so sending "a" and then "b"
// delivers just "b" later.
void ChatModel::send_msg(const QString& text) {
    const QString line = text.trimmed();
    if (line.isEmpty())
        return;
    if (_conn && _conn->connected()) {
        _conn->call(QStringLiteral("sendMess"), _responder, {session_id(), Value(line)});
        return;
    }
    _mess = line;
}

// Shown to local listeners only; nothing goes to the server.
void ChatModel::add_msg(const QString& text) {
    send(TEXT, Value(text));
}

void ChatModel::send(const QString& type, Value mess) {
    // The event lives on the stack, so a listener that wants to keep it needs a clone().
    ChatEvent event(type, std::move(mess));
    dispatch_event(event);
}

} // namespace app
