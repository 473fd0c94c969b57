#pragma once

#include "platform/rtmp/ChunkReader.h"
#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/RtmpMessage.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTcpSocket;

namespace platform {
class Timer;
}
namespace platform::rtmp {
class ChunkSession;
class Handshake;
class Transport;
} // namespace platform::rtmp

namespace devsite {

// The server side of one RTMP connection: the handshake, the chunk layer, and
// the bounds that a bad client runs into. Whatever breaks the protocol, makes
// no progress or does not read what it is sent ends this connection, and no
// other. The server deletes it with deleteLater() once it has closed.
class RtmpPeer : public QObject {
    Q_OBJECT
public:
    // From the accept to an answered connect.
    static constexpr int GREETING_TIMEOUT_MS = 10000;
    // A message begun and not finished, with no other finished meanwhile.
    static constexpr int STALL_TIMEOUT_MS = 10000;
    // How long a refusal may take to leave before the link is cut.
    static constexpr int LINGER_MS = 2000;
    static constexpr qint64 MAX_OUTPUT_BYTES = 4 << 20;
    static constexpr std::uint32_t CHUNK_SIZE = 4096;
    static constexpr std::uint32_t WINDOW_BYTES = 2500000;
    // A video key frame of the sizes we publish fits many times over.
    static constexpr platform::rtmp::ChunkLimits LIMITS{1u << 20, 2u << 20, 16};

    using MessageHandler = std::function<void(RtmpPeer&, const platform::rtmp::RtmpMessage&)>;
    using ClosedHandler = std::function<void(RtmpPeer&)>;

    // Takes over a socket that a server accepted.
    RtmpPeer(quint64 id, QTcpSocket* socket, QObject* parent = nullptr);
    ~RtmpPeer() override;

    // Starts reading; bytes that came before are read now.
    void start(MessageHandler on_message, ClosedHandler on_closed);

    quint64 id() const { return _id; }
    const QHostAddress& address() const { return _address; }
    bool open() const { return !_closed && !_closing; }
    const QString& close_reason() const { return _reason; }

    // The connect was answered: the greeting deadline no longer applies.
    void greeted();
    void send(const platform::rtmp::RtmpMessage& message);
    void send_command(const platform::rtmp::CommandMessage& command, std::uint32_t stream_id = 0);
    // Window, peer bandwidth and chunk size, as a server says them before the connect result.
    void send_session_setup();
    // Ends at once; the closed handler runs, once.
    void close(const QString& why);
    // Lets what was sent leave first (a refusal) and reads nothing more.
    void close_after_flush(const QString& why);

private:
    void on_ready_read();
    void on_flushed();
    void feed(const QByteArray& bytes);
    void write(const QByteArray& bytes);
    void flush_session();

    quint64 _id = 0;
    QHostAddress _address;
    platform::rtmp::Transport* _transport = nullptr; // a child
    std::unique_ptr<platform::rtmp::Handshake> _handshake;
    std::unique_ptr<platform::rtmp::ChunkSession> _session;
    std::unique_ptr<platform::Timer> _greeting_timer;
    std::unique_ptr<platform::Timer> _stall_timer;
    std::unique_ptr<platform::Timer> _linger_timer;
    MessageHandler _on_message;
    ClosedHandler _on_closed;
    bool _closing = false;
    bool _closed = false;
    QString _reason;
};

} // namespace devsite
