/*
 * Takes a client connection from opening the link through the handshake to the connect command,
 * then carries messages both ways until it ends. Incoming bytes pass through feed() to the
 * handshake or to the chunk session, whose messages go to handle(); outgoing messages pass through
 * send(). Timers end a connection that gets no answer, stalls or is no longer read by the peer.
 * Every ending runs teardown(), which raises _generation. Listeners may close, reconnect or delete
 * this object, so code that calls out compares the generation and a QPointer before going on.
 */
#include "NetConnection.h"

#include "ChunkSession.h"
#include "CommandMessage.h"
#include "Handshake.h"
#include "NetErrorEvent.h"
#include "NetStatusEvent.h"
#include "NetStream.h"
#include "SharedObject.h"
#include "Transport.h"

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Timer.h"

#include <algorithm>

namespace platform::rtmp {

namespace {
const QString CONNECT_FAILED = QStringLiteral("NetConnection.Connect.Failed");
const QString CONNECT_CLOSED = QStringLiteral("NetConnection.Connect.Closed");
} // namespace

NetConnection::NetConnection(QObject* parent)
    : QObject(parent), _connect_timer(std::make_unique<Timer>(CONNECT_TIMEOUT_MS, 1)),
      _stall_timer(std::make_unique<Timer>(STALL_TIMEOUT_MS, 1)),
      _liveness_timer(std::make_unique<Timer>(LIVENESS_CHECK_MS, 0)) {
    QObject::connect(_connect_timer.get(), &Timer::tick, this, [this] {
        fail(QStringLiteral("no answer to connect in %1 ms").arg(_connect_timeout_ms));
    });
    QObject::connect(_stall_timer.get(), &Timer::tick, this, [this] {
        fail(QStringLiteral("the link made no progress for %1 ms in the middle of a message")
                 .arg(_stall_timeout_ms));
    });
    QObject::connect(_liveness_timer.get(), &Timer::tick, this, &NetConnection::check_liveness);
}

NetConnection::~NetConnection() {
    teardown();
}

bool NetConnection::connect(const QString& url, std::vector<Amf0Value> args) {
    RtmpUrl parsed;
    // The address is parsed before anything is torn down, so a bad one leaves a running connection
    // as it was and only sets the error.
    if (!RtmpUrl::parse(url, parsed, &_connect_error))
        return false;
    _connect_error.clear();
    teardown();
    _url = parsed;
    _connect_args = std::move(args);
    _state = State::CONNECTING;

    auto* transport = new Transport();
    _transport = transport;
    // The signals are connected before connect_to() is called, so none can be missed.
    QObject::connect(transport, &Transport::connected, this, &NetConnection::on_transport_connected);
    QObject::connect(transport, &Transport::ready_read, this, &NetConnection::on_ready_read);
    QObject::connect(transport, &Transport::flushed, this, &NetConnection::on_flushed);
    QObject::connect(transport, &Transport::closed, this, &NetConnection::on_transport_closed);
    _connect_timer->set_delay(_connect_timeout_ms);
    _stall_timer->set_delay(_stall_timeout_ms);
    _connect_timer->reset();
    _connect_timer->start();
    _last_taken = 0;
    // The silence is measured from here, so a new connection does not inherit the idle time of the
    // one before.
    _last_taken_ms = Clock::now_ms();
    _since_taken.start();
    if (_silent_link_ms > 0)
        _liveness_timer->start();
    transport->connect_to(_url.host, _url.port);
    return true;
}

void NetConnection::close() {
    // Read first, because teardown() overwrites the state. Closing before the connection was
    // established raises no status event.
    const State was = _state;
    teardown();
    if (was == State::CONNECTED)
        dispatch_status(NetStatusEvent::make_info(CONNECT_CLOSED, QStringLiteral("status")));
}

void NetConnection::teardown() {
    // Tells loops and handlers still on the call stack that the connection they were working for
    // is gone, even if a new one has already taken its place.
    ++_generation;
    _connect_timer->stop();
    _stall_timer->stop();
    _liveness_timer->stop();
    if (_transport) {
        // Disconnecting first keeps close() from calling back into this object. The deletion is
        // deferred because this may be running inside one of the transport's own signals.
        _transport->disconnect(this);
        _transport->close();
        _transport->deleteLater();
        _transport = nullptr;
    }
    _handshake.reset();
    _session.reset();
    _pending_calls.clear();
    // Must be taken before the state changes. It makes repeated teardowns harmless to streams and
    // shared objects: they hear of the loss once per connection.
    const bool was_open = _state != State::IDLE && _state != State::CLOSED;
    if (_state != State::IDLE)
        _state = State::CLOSED;
    if (!was_open)
        return;
    // The map is moved out before the streams are told, so a stream that attaches or removes
    // itself in response does not disturb the loop.
    auto streams = std::move(_streams);
    _streams.clear();
    for (auto& [id, stream] : streams)
        if (stream)
            stream->connection_lost();
    for (auto& [name, object] : _shared_objects)
        if (object)
            object->connection_lost();
}

void NetConnection::fail(QString io_error) {
    const State was = _state;
    if (was == State::IDLE || was == State::CLOSED)
        return;
    // Everything is taken down before any event goes out, so listeners see a closed connection and
    // may connect again at once. The generation is therefore read after this call, which raises
    // it.
    teardown();
    const std::uint64_t generation = _generation;
    QPointer<NetConnection> self(this);
    if (!io_error.isEmpty()) {
        NetErrorEvent e(NetErrorEvent::IO_ERROR, io_error);
        dispatch(e);
        // A listener of the error event may have deleted this object or started a new connection.
        // The status below would then be reported for the wrong one, so it is dropped.
        if (!self || _generation != generation)
            return;
    }
    // The status depends on how far the connection had come: one that was established is closed,
    // one that never was has failed.
    if (was == State::CONNECTED)
        dispatch_status(NetStatusEvent::make_info(CONNECT_CLOSED, QStringLiteral("status"), io_error));
    else
        dispatch_status(NetStatusEvent::make_info(CONNECT_FAILED, QStringLiteral("error"), io_error));
}

void NetConnection::dispatch(Event& event) {
    // Nothing may escape into the event loop.
    try {
        dispatch_event(event);
    } catch (const std::exception& e) {
        Diagnostics::write({QStringLiteral("NetConnection: a listener of"), event.type(),
                            QStringLiteral("threw"), QString::fromLocal8Bit(e.what())});
    } catch (...) {
        Diagnostics::write(
            {QStringLiteral("NetConnection: a listener of"), event.type(), QStringLiteral("threw")});
    }
}

void NetConnection::dispatch_status(const Amf0Value& info) {
    NetStatusEvent e(info);
    dispatch(e);
}

void NetConnection::async_error(const QString& text) {
    NetErrorEvent e(NetErrorEvent::ASYNC_ERROR, text);
    dispatch(e);
}

void NetConnection::on_transport_connected() {
    if (_state != State::CONNECTING)
        return;
    _state = State::HANDSHAKING;
    _handshake = std::make_unique<Handshake>(Handshake::Role::CLIENT);
    _transport->write(_handshake->start());
}

void NetConnection::on_ready_read() {
    const std::uint64_t generation = _generation;
    QPointer<NetConnection> self(this);
    // The object itself is tested first, since after its deletion no member may be read. The
    // generation test stops the loop from reading a new connection's transport after a listener
    // has reconnected.
    while (self && _generation == generation && _transport && _transport->has_input()) {
        feed(_transport->read());
    }
}

void NetConnection::on_transport_closed(const QString& error) {
    // Take what came before the end; it may hold the server's last word.
    on_ready_read();
    if (_state == State::IDLE || _state == State::CLOSED)
        return;
    // An end without an error on an established connection passes an empty text, so listeners get
    // the closed status but no error event.
    if (!error.isEmpty())
        fail(error);
    else if (_state == State::CONNECTED)
        fail(QString());
    else
        fail(QStringLiteral("the server closed the link while connecting"));
}

void NetConnection::on_flushed() {
    update_stall_timer(true);
    for (auto& [id, stream] : _streams)
        if (stream)
            stream->flushed();
}

void NetConnection::update_stall_timer(bool progress) {
    // Progress is expected only while a message is partly received or bytes are waiting to be
    // written. An idle connection may stay quiet for as long as it likes without the stall timer
    // ending it.
    const bool waiting =
        (_session && _session->receiving()) || (_transport && _transport->bytes_to_write() > 0);
    if (!waiting) {
        _stall_timer->stop();
        return;
    }
    // Real progress restarts the full delay. Without progress a running timer is left alone:
    // otherwise frequent sends would keep pushing the deadline back on a link that moves nothing.
    if (progress || !_stall_timer->running()) {
        _stall_timer->reset();
        _stall_timer->start();
    }
}

void NetConnection::check_liveness() {
    if (_state != State::CONNECTED || !_transport || _silent_link_ms <= 0)
        return;
    const qint64 now_ms = Clock::now_ms();
    const std::uint64_t taken = _transport->bytes_taken();
    // Only bytes the system holds count: ours that it has not been handed yet
    // may just wait for the event loop.
    if (taken != _last_taken || _transport->system_queued_bytes() == 0) {
        _last_taken = taken;
        _last_taken_ms = now_ms;
        _since_taken.start();
        return;
    }
    // Acknowledgements come in real time: a clock that jumps ahead (the wall
    // clock set forward, a test's virtual clock) must not outrun them.
    const qint64 silent_ms = std::min(now_ms - _last_taken_ms, _since_taken.elapsed());
    if (silent_ms >= _silent_link_ms)
        fail(QStringLiteral("the peer took nothing for %1 ms").arg(silent_ms));
}

void NetConnection::feed(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    QByteArrayView rest(bytes);
    if (_state == State::HANDSHAKING) {
        QByteArray reply;
        const qsizetype used = _handshake->feed(rest, reply);
        if (used < 0) {
            fail(QStringLiteral("handshake: ") + _handshake->error());
            return;
        }
        // The last handshake packet is written before the session starts, so it goes out ahead of
        // the first chunk.
        _transport->write(reply);
        if (!_handshake->done())
            return;
        // Bytes after the handshake in the same read already belong to the chunk stream and must
        // not be lost.
        start_session(rest.sliced(used));
        return;
    }
    if (!_session)
        return;
    std::vector<RtmpMessage> messages;
    const bool ok = _session->feed(rest, messages);
    // Acknowledgements and ping answers are written before the messages are handled, because a
    // handler may tear down the session and its output with it.
    if (_session->has_output())
        _transport->write(_session->take_output());
    const std::uint64_t generation = _generation;
    QPointer<NetConnection> self(this);
    // Messages completed before a fault in the same bytes are still handled; the fault is reported
    // after them.
    for (RtmpMessage& m : messages) {
        handle(m);
        if (!self || _generation != generation)
            return;
    }
    if (!ok) {
        // fail() takes its text by value, so the copy survives when teardown() destroys the
        // session that owns the original.
        fail(_session->error());
        return;
    }
    update_stall_timer(true);
}

void NetConnection::start_session(QByteArrayView leftover) {
    _handshake.reset();
    _session = std::make_unique<ChunkSession>(_limits);
    // The announcement of the new size waits in the session's output and leaves with the next
    // send(), ahead of that message.
    _session->set_chunk_size(CHUNK_SIZE);
    // The state must change before the leftover bytes are fed, or feed() would hand them to the
    // handshake that has just been destroyed.
    _state = State::AWAITING_RESULT;
    send_connect();
    if (!leftover.isEmpty())
        feed(leftover.toByteArray());
}

void NetConnection::send(const RtmpMessage& message) {
    // Without a session the message is dropped silently, so callers need not check for a lost
    // connection first.
    if (!_session || !_transport)
        return;
    _session->send(message);
    _transport->write(_session->take_output());
    // Queuing bytes is not progress, so this can start the stall timer but never extends it.
    update_stall_timer(false);
}

void NetConnection::send_command(const CommandMessage& command, std::uint32_t stream_id,
                                 std::uint32_t chunk_stream_id) {
    send(command.message(stream_id, chunk_stream_id));
}

qint64 NetConnection::queued_bytes() const {
    // This and the counters below read 0 without a transport. Each connect() makes a new
    // transport, so values from two connections must not be compared.
    return _transport ? _transport->bytes_to_write() : 0;
}

std::uint64_t NetConnection::bytes_written() const {
    return _transport ? _transport->bytes_written() : 0;
}

std::uint64_t NetConnection::bytes_flushed() const {
    return _transport ? _transport->bytes_flushed() : 0;
}

std::uint64_t NetConnection::bytes_taken() const {
    return _transport ? _transport->bytes_taken() : 0;
}

void NetConnection::attach_stream(NetStream* stream) {
    // A stream with the same id replaces the earlier entry.
    _streams[stream->stream_id()] = stream;
}

void NetConnection::attach_shared_object(SharedObject* object) {
    _shared_objects[object->name()] = object;
}

void NetConnection::detach_shared_object(SharedObject* object) {
    auto it = _shared_objects.find(object->name());
    // Another object may have been attached under this name since, and its entry must stay. An
    // entry whose pointer is null is removed as well.
    if (it != _shared_objects.end() && (it->second == object || !it->second))
        _shared_objects.erase(it);
}

} // namespace platform::rtmp
