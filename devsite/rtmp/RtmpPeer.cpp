/*
 * Carries one accepted RTMP connection from raw bytes to whole messages and back. Input goes
 * through the handshake until that is done, then through a ChunkSession, and each finished message
 * goes to the handler given to start(). Output is collected in the session and leaves through
 * write(), which also bounds what may wait unsent. Three timers and every protocol error end in
 * close(), which tells the owner once. A handler may close the peer while feed() is still running,
 * so the loops look at its state again after each call.
 */
#include "RtmpPeer.h"

#include "platform/Timer.h"
#include "platform/rtmp/ChunkSession.h"
#include "platform/rtmp/ControlMessages.h"
#include "platform/rtmp/Handshake.h"
#include "platform/rtmp/Transport.h"

#include <QPointer>
#include <QTcpSocket>

namespace devsite {

using namespace platform::rtmp;

// The address is copied now because a QTcpSocket no longer reports its peer once disconnected. The
// linger timer closes with the reason that close_after_flush() stored.
RtmpPeer::RtmpPeer(quint64 id, QTcpSocket* socket, QObject* parent)
    : QObject(parent), _id(id), _address(socket->peerAddress()), _transport(new Transport(socket, this)),
      _handshake(std::make_unique<Handshake>(Handshake::Role::SERVER)),
      _greeting_timer(std::make_unique<platform::Timer>(GREETING_TIMEOUT_MS, 1)),
      _stall_timer(std::make_unique<platform::Timer>(STALL_TIMEOUT_MS, 1)),
      _linger_timer(std::make_unique<platform::Timer>(LINGER_MS, 1)) {
    connect(_greeting_timer.get(), &platform::Timer::tick, this,
            [this] { close(QStringLiteral("no connect in time")); });
    connect(_stall_timer.get(), &platform::Timer::tick, this,
            [this] { close(QStringLiteral("a message stalled")); });
    connect(_linger_timer.get(), &platform::Timer::tick, this, [this] { close(_reason); });
}

// Defined here, where the types held by unique_ptr are complete; the header only declares them.
RtmpPeer::~RtmpPeer() = default;

void RtmpPeer::start(MessageHandler on_message, ClosedHandler on_closed) {
    _on_message = std::move(on_message);
    _on_closed = std::move(on_closed);
    connect(_transport, &Transport::ready_read, this, &RtmpPeer::on_ready_read);
    connect(_transport, &Transport::flushed, this, &RtmpPeer::on_flushed);
    connect(_transport, &Transport::closed, this, [this](const QString& error) {
        // What came before the end is still read: it may be a whole message.
        on_ready_read();
        close(error.isEmpty() ? QStringLiteral("the client closed the link") : error);
    });
    // The timer starts before the first read: a connect among the early bytes may already call
    // greeted(), and a timer started afterwards would cut a connection that was answered.
    _greeting_timer->start();
    on_ready_read();
}

void RtmpPeer::on_ready_read() {
    QPointer<RtmpPeer> self(this);
    while (self && !_closed && _transport->has_input()) {
        const QByteArray bytes = _transport->read();
        // While a refusal is leaving, input is still taken off the socket but thrown away.
        if (!_closing)
            feed(bytes);
    }
}

void RtmpPeer::feed(const QByteArray& bytes) {
    QByteArrayView rest(bytes);
    if (_handshake) {
        QByteArray reply;
        const qsizetype used = _handshake->feed(rest, reply);
        if (used < 0) {
            close(QStringLiteral("handshake: ") + _handshake->error());
            return;
        }
        write(reply);
        if (!_handshake->done())
            return;
        _handshake.reset();
        _session = std::make_unique<ChunkSession>(LIMITS);
        // The client may send its first chunks together with the end of the handshake, so the
        // bytes beyond those used go on to the chunk layer.
        rest = rest.sliced(used);
        if (rest.isEmpty())
            return;
    }
    const bool was_receiving = _session->receiving();
    std::vector<RtmpMessage> messages;
    // A failed feed is acted on only after the loop, so messages completed before the bad bytes
    // are still delivered.
    const bool ok = _session->feed(rest, messages);
    // What the chunk layer itself has to answer leaves before anything that the handlers send.
    flush_session();
    QPointer<RtmpPeer> self(this);
    for (const RtmpMessage& m : messages) {
        if (!self || !open())
            return;
        _on_message(*this, m);
    }
    if (!self || !open())
        return;
    if (!ok) {
        close(QStringLiteral("chunk stream: ") + _session->error());
        return;
    }
    // Trickling bytes into one message does not count as progress.
    if (!_session->receiving())
        _stall_timer->stop();
    else if (!messages.empty() || !was_receiving) {
        // A message begun at 0 s and given a few more bytes at 9 s is still cut at 10 s. If
        // another message finishes at 9 s, the deadline moves to 19 s.
        _stall_timer->reset();
        _stall_timer->start();
    }
}

void RtmpPeer::write(const QByteArray& bytes) {
    if (bytes.isEmpty() || _closed)
        return;
    _transport->write(bytes);
    // Checked after queueing, so any send may close the peer and run the closed handler before it
    // returns; callers must not count on open() afterwards.
    if (_transport->bytes_to_write() > MAX_OUTPUT_BYTES)
        close(QStringLiteral("the client does not read what it is sent"));
}

void RtmpPeer::flush_session() {
    if (_session && _session->has_output())
        write(_session->take_output());
}

void RtmpPeer::on_flushed() {
    if (_closing && !_closed && _transport->bytes_to_write() == 0)
        close(_reason);
}

void RtmpPeer::greeted() {
    _greeting_timer->stop();
}

// Before the handshake is done there is no session, and the message is dropped without a sign.
void RtmpPeer::send(const RtmpMessage& message) {
    if (!open() || !_session)
        return;
    _session->send(message);
    flush_session();
}

void RtmpPeer::send_command(const CommandMessage& command, std::uint32_t stream_id) {
    send(command.message(stream_id));
}

void RtmpPeer::send_session_setup() {
    if (!open() || !_session)
        return;
    _session->send_window_ack_size(WINDOW_BYTES);
    _session->send_peer_bandwidth(WINDOW_BYTES, ControlMessages::PeerBandwidthLimit::DYNAMIC);
    // RTMP starts with chunks of 128 bytes; at 4096 a payload of that size takes one chunk instead
    // of 32.
    _session->set_chunk_size(CHUNK_SIZE);
    flush_session();
}

void RtmpPeer::close(const QString& why) {
    if (_closed)
        return;
    // Set before anything else, because closing the transport may signal back into close(), and
    // the handler must not run twice.
    _closed = true;
    _reason = why;
    _greeting_timer->stop();
    _stall_timer->stop();
    _linger_timer->stop();
    _transport->close();
    if (_on_closed)
        _on_closed(*this);
}

void RtmpPeer::close_after_flush(const QString& why) {
    if (!open())
        return;
    _closing = true;
    _reason = why;
    _greeting_timer->stop();
    _stall_timer->stop();
    // Unread input would turn the close into a reset that can overtake the refusal.
    while (_transport->has_input())
        _transport->read();
    // With nothing waiting there may be no flushed signal to come, so the close happens here.
    if (_transport->bytes_to_write() == 0) {
        close(why);
        return;
    }
    _linger_timer->start();
}

} // namespace devsite
