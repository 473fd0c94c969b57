#pragma once

#include "platform/EventDispatcher.h"
#include "platform/rtmp/Amf0Value.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform::rtmp {

class NetConnection;
struct CommandMessage;

// A stream that publishes live over a connected NetConnection. It asks for a
// stream at once; publish() may come before the server has given one and is
// then sent when it has. Statuses (NetStream.Publish.Start, .BadName, ... as
// the server sends them, and NetStream.Failed when no stream was given) come
// as NetStatusEvent on it.
//
// Media goes out as given: timestamps in ms on the stream's own clock, the
// payloads FLV tag bodies. What still waits in the socket is told in bytes
// and in the milliseconds of media it spans, so that a publisher can drop
// frames when the link cannot keep up; past MAX_QUEUED_BYTES sending refuses.
class NetStream : public QObject, public EventDispatcher {
    Q_OBJECT
public:
    static constexpr qint64 MAX_QUEUED_BYTES = 4 << 20;

    explicit NetStream(NetConnection* connection, QObject* parent = nullptr);
    ~NetStream() override;

    // releaseStream and FCPublish on the connection, then publish on the stream.
    bool publish(const QString& name, const QString& type = QStringLiteral("live"));
    // False when the stream is not publishing, is gone, or the queue is full:
    // the message is then dropped.
    bool send_audio(std::uint32_t timestamp_ms, const QByteArray& payload);
    bool send_video(std::uint32_t timestamp_ms, const QByteArray& payload);
    bool send_data(const QString& handler, std::vector<Amf0Value> values, std::uint32_t timestamp_ms = 0);
    // "@setDataFrame" "onMetaData" with the object, as recording servers expect.
    bool send_meta_data(const Amf0Value& meta_data, std::uint32_t timestamp_ms = 0);
    // FCUnpublish and deleteStream; the stream is done after it.
    void close();

    std::uint32_t stream_id() const { return _stream_id; }
    bool publishing() const { return _published && _connection && !_closed; }
    qint64 queued_bytes() const;
    // What the peer has acknowledged of the connection's bytes (all streams
    // and commands), and what it has not yet, here or with the system.
    std::uint64_t bytes_taken() const;
    qint64 unacknowledged_bytes() const;
    // From the oldest media message the peer has not taken yet to the newest sent.
    std::uint32_t queued_media_ms();

private:
    friend class NetConnection;

    struct Sent {
        std::uint64_t end_offset = 0; // in the connection's count of bytes written
        std::uint32_t timestamp_ms = 0;
    };

    void on_created(const Amf0Value& result);
    void on_create_failed(const Amf0Value& info);
    void send_publish();
    bool send_media(std::uint8_t type, std::uint32_t chunk_stream_id, std::uint32_t timestamp_ms,
                    const QByteArray& payload);
    void handle_command(CommandMessage& command);
    void connection_lost();
    void flushed();
    void forget_flushed();
    void status(const QString& code, const QString& level, const QString& description);

    QPointer<NetConnection> _connection;
    std::uint32_t _stream_id = 0;
    bool _requested = false;
    bool _published = false;
    bool _closed = false;
    QString _name;
    QString _type;
    std::deque<Sent> _sent;
};

} // namespace platform::rtmp
