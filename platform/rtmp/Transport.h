#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <cstdint>

namespace platform::rtmp {

// The TCP socket under an RTMP connection, either side: Nagle and delayed
// acknowledgements off (they cost tens of milliseconds per round trip of the
// connect exchange), a bounded read buffer, and counts of the bytes written so
// that a sender can tell how much still waits. Owners delete it with
// deleteLater(): it may be inside one of its own signals.
class Transport : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 READ_BUFFER_BYTES = 1 << 20;
    static constexpr qint64 READ_PIECE_BYTES = 64 * 1024;

    explicit Transport(QObject* parent = nullptr);
    // A socket a server accepted; the transport takes it over.
    explicit Transport(QTcpSocket* accepted, QObject* parent = nullptr);
    ~Transport() override;

    void connect_to(const QString& host, std::uint16_t port);
    // flushed() follows only bytes that had to wait in the socket's buffer.
    void write(const QByteArray& bytes);
    // At most READ_PIECE_BYTES of what has come in.
    QByteArray read();
    bool has_input() const;
    // Ends at once; no signal follows.
    void close();

    bool is_open() const;
    // Bytes handed to write() so far, and those of them not yet with the system.
    std::uint64_t bytes_written() const { return _bytes_written; }
    qint64 bytes_to_write() const;
    std::uint64_t bytes_flushed() const {
        return _bytes_written - static_cast<std::uint64_t>(bytes_to_write());
    }
    // Bytes with the system that the peer has not acknowledged yet (sent or
    // not). A link that has stopped taking data shows here, not in
    // bytes_to_write(), until the system's buffers are full. 0 where the
    // system does not tell.
    qint64 system_queued_bytes() const;
    // Bytes the peer has acknowledged: written less all that still waits.
    std::uint64_t bytes_taken() const {
        const std::uint64_t flushed = bytes_flushed();
        const auto queued = static_cast<std::uint64_t>(system_queued_bytes());
        return queued < flushed ? flushed - queued : 0;
    }

signals:
    void connected();
    void ready_read();
    void flushed();
    // The link ended; error is empty for an orderly end by the peer.
    void closed(const QString& error);

private:
    void setup();
    void tune();
    // Bytes of the front of bytes that the system took at once.
    qint64 write_through(const QByteArray& bytes);
    void on_error(QAbstractSocket::SocketError error);
    void on_disconnected();

    QPointer<QTcpSocket> _socket;
    std::uint64_t _bytes_written = 0;
    bool _ended = false;
};

} // namespace platform::rtmp
