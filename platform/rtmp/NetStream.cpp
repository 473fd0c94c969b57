/*
 * Publishes media through a NetConnection, sharing its link and transaction counter. Construction
 * requests a stream id; publish() may come before or after the answer, and the later of the two
 * sends the publish commands. Audio, video and data all pass through send_media(), which refuses
 * when too much is waiting and notes the connection's byte count after each message. Comparing
 * those counts with the bytes the peer has taken shows how much media time is still queued.
 * Closing or losing the link sets _closed, after which publish() refuses.
 */
#include "NetStream.h"

#include "ChunkSession.h"
#include "CommandMessage.h"
#include "NetConnection.h"
#include "NetStatusEvent.h"

#include "platform/Diagnostics.h"

#include <cmath>

namespace platform::rtmp {

namespace {
// A bound on the bookkeeping of unsent media, beside the one on bytes.
constexpr std::size_t MAX_QUEUED_MESSAGES = 8192;
} // namespace

// Needs a connection that is already connected; otherwise no createStream goes out and no stream
// id can arrive.
NetStream::NetStream(NetConnection* connection, QObject* parent) : QObject(parent), _connection(connection) {
    if (!connection || !connection->connected())
        return;
    _requested = true;
    // The responder waits in the connection's pending calls and may outlive this stream, so it
    // holds a QPointer and not a bare this.
    QPointer<NetStream> self(this);
    auto responder = std::make_shared<const Responder>(
        [self](const Amf0Value& result) {
            if (self)
                self->on_created(result);
        },
        [self](const Amf0Value& info) {
            if (self)
                self->on_create_failed(info);
        });
    connection->call(QStringLiteral("createStream"), std::move(responder));
}

NetStream::~NetStream() {
    close();
}

void NetStream::status(const QString& code, const QString& level, const QString& description) {
    NetStatusEvent e(NetStatusEvent::make_info(code, level, description));
    try {
        dispatch_event(e);
    } catch (...) {
        Diagnostics::write({QStringLiteral("NetStream: a status listener threw")});
    }
}

void NetStream::on_created(const Amf0Value& result) {
    const double id = result.number_value();
    if (_closed || !_connection || !_connection->connected())
        return;
    // The id arrives as a double and must be a whole number from 1 to 4294967295 for the cast to
    // be exact; 0 means the connection itself. 2.5 fails the floor test, and so does NaN, which
    // passes both range tests.
    if (!result.is_number() || id < 1 || id > 0xffffffffu || std::floor(id) != id) {
        status(QStringLiteral("NetStream.Failed"), QStringLiteral("error"),
               QStringLiteral("the server gave no usable stream id"));
        return;
    }
    _stream_id = static_cast<std::uint32_t>(id);
    _connection->attach_stream(this);
    // A name is already set when publish() was called before the id came; its commands were held
    // back until now.
    if (!_name.isEmpty())
        send_publish();
}

void NetStream::on_create_failed(const Amf0Value& info) {
    Q_UNUSED(info);
    status(QStringLiteral("NetStream.Failed"), QStringLiteral("error"),
           QStringLiteral("createStream was refused"));
}

// True means the request was accepted, not that the server agreed; that comes as a status. A
// stream publishes once: a name already set makes further calls return false.
bool NetStream::publish(const QString& name, const QString& type) {
    if (_closed || !_requested || !_connection || !_connection->connected() || name.isEmpty() ||
        !_name.isEmpty())
        return false;
    _name = name;
    _type = type;
    if (_stream_id != 0)
        send_publish();
    return true;
}

void NetStream::send_publish() {
    NetConnection& c = *_connection;
    // Many servers want these two first; their answers do not matter.
    c.send_command(
        CommandMessage{
            QStringLiteral("releaseStream"), c.next_transaction(nullptr), Amf0Value::null(), {_name}},
        0, chunk_stream::COMMAND);
    c.send_command(
        CommandMessage{QStringLiteral("FCPublish"), c.next_transaction(nullptr), Amf0Value::null(), {_name}},
        0, chunk_stream::COMMAND);
    // Goes out on the stream's own id, unlike the two commands before it, which go on stream 0.
    c.send_command(
        CommandMessage{
            QStringLiteral("publish"), c.next_transaction(nullptr), Amf0Value::null(), {_name, _type}},
        _stream_id, chunk_stream::STREAM_DATA);
    _published = true;
}

qint64 NetStream::queued_bytes() const {
    return _connection ? _connection->queued_bytes() : 0;
}

std::uint64_t NetStream::bytes_taken() const {
    return _connection ? _connection->bytes_taken() : 0;
}

// Counts everything written on the connection, other streams and commands included, not just this
// stream's media.
qint64 NetStream::unacknowledged_bytes() const {
    return _connection ? qint64(_connection->bytes_written() - _connection->bytes_taken()) : 0;
}

void NetStream::forget_flushed() {
    // Measured by what the peer has acknowledged, not by what left the socket. End offsets rise
    // along the queue, so removing from the front is enough: with ends 1000, 2500 and 4000 and
    // 2500 taken, only the last stays. Without a connection the limit is the maximum and
    // everything goes.
    const std::uint64_t flushed = _connection ? _connection->bytes_taken() : UINT64_MAX;
    while (!_sent.empty() && _sent.front().end_offset <= flushed)
        _sent.pop_front();
}

// The span between the oldest and newest unacknowledged messages: timestamps 1000 to 1400 give
// 400, a single message gives 0.
std::uint32_t NetStream::queued_media_ms() {
    forget_flushed();
    if (_sent.empty())
        return 0;
    // A sender whose time went back would otherwise read as days queued.
    const std::uint32_t newest = _sent.back().timestamp_ms, oldest = _sent.front().timestamp_ms;
    return newest >= oldest ? newest - oldest : 0;
}

void NetStream::flushed() {
    forget_flushed();
}

bool NetStream::send_media(std::uint8_t type, std::uint32_t chunk_stream_id, std::uint32_t timestamp_ms,
                           const QByteArray& payload) {
    if (!publishing() || _stream_id == 0)
        return false;
    forget_flushed();
    // Both bounds are tested before sending, so the message that crosses the byte limit still goes
    // out and the next is refused. False means this message was dropped, not queued for later.
    if (_connection->queued_bytes() > MAX_QUEUED_BYTES || _sent.size() >= MAX_QUEUED_MESSAGES)
        return false;
    _connection->send(RtmpMessage{type, timestamp_ms, _stream_id, chunk_stream_id, payload});
    // Read after send(), so the offset marks the end of this message.
    _sent.push_back(Sent{_connection->bytes_written(), timestamp_ms});
    return true;
}

bool NetStream::send_audio(std::uint32_t timestamp_ms, const QByteArray& payload) {
    return send_media(message_type::AUDIO, chunk_stream::AUDIO, timestamp_ms, payload);
}

bool NetStream::send_video(std::uint32_t timestamp_ms, const QByteArray& payload) {
    return send_media(message_type::VIDEO, chunk_stream::VIDEO, timestamp_ms, payload);
}

bool NetStream::send_data(const QString& handler, std::vector<Amf0Value> values, std::uint32_t timestamp_ms) {
    // An empty body means the values could not be encoded, and nothing is sent.
    const QByteArray body = DataMessage{handler, std::move(values)}.encode();
    if (body.isEmpty())
        return false;
    return send_media(message_type::DATA_AMF0, chunk_stream::STREAM_DATA, timestamp_ms, body);
}

bool NetStream::send_meta_data(const Amf0Value& meta_data, std::uint32_t timestamp_ms) {
    return send_data(QStringLiteral("@setDataFrame"), {QStringLiteral("onMetaData"), meta_data}, timestamp_ms);
}

void NetStream::handle_command(CommandMessage& command) {
    if (command.name != QLatin1String("onStatus"))
        return;
    NetStatusEvent e(command.first_arg());
    // NetConnection calls this with no guard of its own, so a listener's exception would otherwise
    // unwind into its message handling.
    try {
        dispatch_event(e);
    } catch (...) {
        Diagnostics::write({QStringLiteral("NetStream: a status listener threw")});
    }
}

void NetStream::close() {
    if (_closed)
        return;
    // Set first, so a second close(), such as the destructor's after an explicit one, sends
    // nothing.
    _closed = true;
    _sent.clear();
    if (!_connection || !_connection->connected() || _stream_id == 0)
        return;
    NetConnection& c = *_connection;
    if (_published)
        c.send_command(
            CommandMessage{
                QStringLiteral("FCUnpublish"), c.next_transaction(nullptr), Amf0Value::null(), {_name}},
            0, chunk_stream::COMMAND);
    c.send_command(CommandMessage{QStringLiteral("deleteStream"),
                                  c.next_transaction(nullptr),
                                  Amf0Value::null(),
                                  {static_cast<double>(_stream_id)}},
                   0, chunk_stream::COMMAND);
    // Once the entry is gone, commands still arriving for this id are dropped by the connection.
    c._streams.erase(_stream_id);
}

void NetStream::connection_lost() {
    // The stream died with its link; a new link needs a new stream.
    _closed = true;
    _sent.clear();
}

} // namespace platform::rtmp
