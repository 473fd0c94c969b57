// NetConnection: the messages of a link that is up, in and out.
#include "NetConnection.h"

#include "ChunkSession.h"
#include "CommandMessage.h"
#include "NetErrorEvent.h"
#include "NetStatusEvent.h"
#include "NetStream.h"
#include "SharedObject.h"
#include "SharedObjectMessage.h"

#include "platform/Timer.h"

namespace platform::rtmp {

namespace {
const QString RESULT = QStringLiteral("_result");
const QString ERROR = QStringLiteral("_error");

// Runs f and returns the text of what it threw, or an empty string when it ran through. Responders
// and client methods are foreign code called while a message is handled; caught here, their
// exceptions become an async_error() and do not unwind through the connection.
template <class F> QString run_guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QString();
}
} // namespace

// Sends the connect command with the fixed transaction id 1, the id handle_command() waits for in
// AWAITING_RESULT. next_transaction() counts up from 1, so later calls start at 2 and cannot be
// taken for the connect.
void NetConnection::send_connect() {
    Amf0Value object = Amf0Value::object();
    object.set("app", _url.app);
    object.set("flashVer", _flash_ver);
    object.set("tcUrl", _url.tc_url);
    object.set("fpad", false);
    object.set("capabilities", 15);
    object.set("audioCodecs", 3191);
    object.set("videoCodecs", 252);
    object.set("videoFunction", 1);
    object.set("objectEncoding", 0);
    CommandMessage connect{QStringLiteral("connect"), 1, std::move(object), _connect_args};
    send_command(connect, 0, chunk_stream::COMMAND);
}

// Takes the next id, and files the responder under it for answer_pending(). Without a responder
// the id is still used up, but nothing is stored, so an answer to it finds no entry and is
// dropped.
double NetConnection::next_transaction(std::shared_ptr<const Responder> responder) {
    const double id = ++_last_transaction;
    if (responder) {
        _pending_calls[id] = std::move(responder);
        // Ids only grow and the map is sorted by them, so begin() is the oldest call. With ids 2
        // to 257 waiting, adding 258 makes 257 entries and 2 is dropped; a late answer to 2 is
        // then ignored and its responder never runs.
        if (_pending_calls.size() > MAX_PENDING_CALLS)
            _pending_calls.erase(_pending_calls.begin());
    }
    return id;
}

bool NetConnection::call(const QString& name, std::shared_ptr<const Responder> responder,
                         std::vector<Amf0Value> args) {
    if (!connected()) {
        dispatch_status(NetStatusEvent::make_info(QStringLiteral("NetConnection.Call.Failed"),
                                                  QStringLiteral("error"),
                                                  QStringLiteral("not connected: ") + name));
        return false;
    }
    // Transaction id 0 tells the server that no answer is wanted; it stays 0 unless there is a
    // responder.
    const bool wants_answer = responder != nullptr;
    CommandMessage command{name, 0, Amf0Value::null(), std::move(args)};
    // A trial encoding, made before an id is taken, so that arguments that cannot be encoded leave
    // no responder waiting for an answer that could not come.
    if (command.encode().isEmpty()) {
        dispatch_status(NetStatusEvent::make_info(QStringLiteral("NetConnection.Call.Failed"),
                                                  QStringLiteral("error"),
                                                  QStringLiteral("arguments cannot be encoded: ") + name));
        return false;
    }
    if (wants_answer)
        command.transaction_id = next_transaction(std::move(responder));
    send_command(command, 0, chunk_stream::COMMAND);
    return true;
}

// An empty method is erased, not stored: has_client_method() looks only at the key, and calling an
// empty std::function throws.
void NetConnection::set_client_method(const QString& name, ClientMethod method) {
    if (method)
        _client_methods[name] = std::move(method);
    else
        _client_methods.erase(name);
}

// Takes one whole message and routes it by type. A command, data or shared object message that
// does not parse ends the link through fail(). Handlers run listeners and client methods, so the
// link may be gone or replaced on return.
void NetConnection::handle(RtmpMessage& m) {
    switch (m.type) {
    case message_type::COMMAND_AMF0:
    case message_type::COMMAND_AMF3: {
        CommandMessage command;
        QString error;
        if (!CommandMessage::parse(m, command, &error)) {
            fail(error);
            return;
        }
        handle_command(command, m.stream_id);
        return;
    }
    case message_type::DATA_AMF0:
    case message_type::DATA_AMF3: {
        DataMessage data;
        QString error;
        if (!DataMessage::parse(m, data, &error)) {
            fail(error);
            return;
        }
        // Data on the connection calls a client method, when there is one.
        if (m.stream_id == 0 && has_client_method(data.handler)) {
            // Transaction 0 keeps call_client_method() from sending a result, as a data message
            // has no sender waiting for one. The check above also means that data without a
            // matching method raises no async error.
            CommandMessage as_call{data.handler, 0, Amf0Value::null(), std::move(data.values)};
            call_client_method(as_call);
        }
        return;
    }
    case message_type::SHARED_OBJECT_AMF0:
    case message_type::SHARED_OBJECT_AMF3:
        handle_shared_object(m);
        return;
    case message_type::AGGREGATE: {
        bool ok = true;
        std::vector<RtmpMessage> parts = RtmpMessage::split_aggregate(m, &ok);
        if (!ok) {
            fail(QStringLiteral("malformed aggregate message"));
            return;
        }
        // Each part may run a listener that closes, reconnects or destroys this object. The
        // generation changes with every connect and teardown, so comparing it stops the parts of
        // an old link from acting on a new one; the QPointer must be tested first, as _generation
        // is a member.
        const std::uint64_t generation = _generation;
        QPointer<NetConnection> self(this);
        for (RtmpMessage& part : parts) {
            // Aggregates inside an aggregate are skipped, which keeps the recursion into handle()
            // one level deep.
            if (part.type == message_type::AGGREGATE)
                continue;
            handle(part);
            if (!self || _generation != generation)
                return;
        }
        return;
    }
    default:
        // Media, user control and the rest have nothing to say to a publisher.
        return;
    }
}

void NetConnection::handle_command(CommandMessage& c, std::uint32_t stream_id) {
    // Answers are matched by transaction id before the stream id is looked at, so they reach their
    // responder whatever stream they arrive on.
    if (c.name == RESULT || c.name == ERROR) {
        if (_state == State::AWAITING_RESULT && c.transaction_id == 1)
            connect_outcome(c);
        else
            answer_pending(c);
        return;
    }
    if (stream_id != 0) {
        // Commands for a stream that is not attached, or whose object has been destroyed, are
        // dropped without an error.
        auto it = _streams.find(stream_id);
        if (it != _streams.end() && it->second)
            it->second->handle_command(c);
        return;
    }
    if (c.name == QLatin1String("onStatus")) {
        dispatch_status(c.first_arg());
        return;
    }
    if (c.name == QLatin1String("close")) {
        // The empty text means no io error is reported, only Closed or Failed as the state was.
        fail(QString());
        return;
    }
    // Bandwidth notices of some servers need no client method.
    if (c.name == QLatin1String("onBWDone") && !has_client_method(c.name))
        return;
    call_client_method(c);
}

// Settles the connect, either as success or as a refusal.
void NetConnection::connect_outcome(CommandMessage& c) {
    if (c.name == RESULT) {
        // Set before anything is announced: shared objects and listeners may use call() or create
        // a NetStream at once, and both need connected() to be true.
        _state = State::CONNECTED;
        _connect_timer->stop();
        Amf0Value info = c.first_arg().is_object()
                             ? c.first_arg()
                             : NetStatusEvent::make_info(QStringLiteral("NetConnection.Connect.Success"),
                                                         QStringLiteral("status"));
        // The loop runs over a copy of the map because connection_ready() may attach or detach
        // objects, and the QPointers in the copy turn null for those destroyed meanwhile. If the
        // link ends during the loop, no Success is reported for it.
        const std::uint64_t generation = _generation;
        QPointer<NetConnection> self(this);
        // Shared objects attached while connecting go out before the status.
        for (auto& [name, object] : std::map<QString, QPointer<SharedObject>>(_shared_objects)) {
            if (object)
                object->connection_ready();
            if (!self || _generation != generation)
                return;
        }
        dispatch_status(info);
        return;
    }
    Amf0Value info = c.first_arg();
    // A refusal is passed on as it came only if it is an object with a code. Otherwise a Rejected
    // info is made, and an object without a code is kept inside it: {description: "full"} becomes
    // {level: "error", code: "NetConnection.Connect.Rejected", application: {description:
    // "full"}}.
    if (!info.is_object() || info["code"].text().isEmpty()) {
        Amf0Value made = NetStatusEvent::make_info(QStringLiteral("NetConnection.Connect.Rejected"),
                                                   QStringLiteral("error"));
        if (info.is_object())
            made.set("application", info);
        info = std::move(made);
    }
    // Torn down before the status goes out, so that a listener may call connect() in the event
    // without its new link being torn down afterwards.
    teardown();
    dispatch_status(info);
}

void NetConnection::answer_pending(CommandMessage& c) {
    auto it = _pending_calls.find(c.transaction_id);
    if (it == _pending_calls.end())
        return;
    // The responder is taken out of the map before it runs, so it is called at most once and may
    // itself make calls that change the map.
    std::shared_ptr<const Responder> responder = std::move(it->second);
    _pending_calls.erase(it);
    const bool result = c.name == RESULT;
    const QString thrown = run_guarded([&] {
        if (result)
            responder->result(c.first_arg());
        else
            responder->status(c.first_arg());
    });
    if (!thrown.isEmpty())
        async_error(QStringLiteral("the responder of a call threw: ") + thrown);
}

// Runs the client method named by the command. A nonzero transaction id means the server waits for
// an answer; an unknown method is then answered with _error, and it is reported as an async error
// in either case.
void NetConnection::call_client_method(CommandMessage& c) {
    auto it = _client_methods.find(c.name);
    const double transaction = c.transaction_id;
    if (it == _client_methods.end()) {
        if (transaction != 0) {
            CommandMessage error{ERROR,
                                 transaction,
                                 Amf0Value::null(),
                                 {NetStatusEvent::make_info(
                                     QStringLiteral("NetConnection.Call.Failed"), QStringLiteral("error"),
                                     QStringLiteral("Method not found (%1).").arg(c.name))}};
            send_command(error, 0, chunk_stream::COMMAND);
        }
        async_error(QStringLiteral("no client method %1").arg(c.name));
        return;
    }
    const ClientMethod method = it->second; // the handler may replace itself
    // If the handler closed or replaced the link, its return value is discarded: the transaction
    // id belongs to the old link and would mean nothing on a new one.
    const std::uint64_t generation = _generation;
    QPointer<NetConnection> self(this);
    Amf0Value returned;
    const QString thrown = run_guarded([&] { returned = method(c.args); });
    if (!self || _generation != generation)
        return;
    if (!thrown.isEmpty()) {
        async_error(QStringLiteral("client method %1 threw: %2").arg(c.name, thrown));
        return;
    }
    if (transaction != 0)
        send_command(CommandMessage{RESULT, transaction, Amf0Value::null(), {std::move(returned)}}, 0,
                     chunk_stream::COMMAND);
}

// Hands the message to the attached object of that name. A name nobody has attached, or whose
// object is destroyed, is ignored, while a malformed message ends the link.
void NetConnection::handle_shared_object(const RtmpMessage& m) {
    SharedObjectMessage message;
    QString error;
    if (!SharedObjectMessage::parse(m, message, &error)) {
        fail(error);
        return;
    }
    auto it = _shared_objects.find(message.name);
    if (it == _shared_objects.end() || !it->second)
        return;
    QPointer<SharedObject> object = it->second;
    object->handle_message(message);
}

} // namespace platform::rtmp
