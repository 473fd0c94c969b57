#include "Transport.h"

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace platform::rtmp {

Transport::Transport(QObject* parent) : QObject(parent), _socket(new QTcpSocket(this)) {
    setup();
}

Transport::Transport(QTcpSocket* accepted, QObject* parent) : QObject(parent), _socket(accepted) {
    accepted->setParent(this);
    setup();
    tune();
}

Transport::~Transport() {
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

void Transport::setup() {
    _socket->setReadBufferSize(READ_BUFFER_BYTES);
    QObject::connect(_socket, &QTcpSocket::connected, this, [this] {
        tune();
        emit connected();
    });
    QObject::connect(_socket, &QTcpSocket::readyRead, this, [this] {
        tune(); // quick acknowledgements fall back off after a while: renew them
        emit ready_read();
    });
    QObject::connect(_socket, &QTcpSocket::bytesWritten, this, [this] { emit flushed(); });
    QObject::connect(_socket, &QTcpSocket::errorOccurred, this, &Transport::on_error);
    QObject::connect(_socket, &QTcpSocket::disconnected, this, &Transport::on_disconnected);
}

void Transport::tune() {
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    const int fd = static_cast<int>(_socket->socketDescriptor());
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
    }
#endif
}

void Transport::connect_to(const QString& host, std::uint16_t port) {
    _ended = false;
    _socket->connectToHost(host, port);
}

void Transport::write(const QByteArray& bytes) {
    if (!_socket || _ended || bytes.isEmpty())
        return;
    _bytes_written += static_cast<std::uint64_t>(bytes.size());
    const qint64 sent = write_through(bytes);
    if (sent < bytes.size())
        _socket->write(bytes.constData() + sent, bytes.size() - sent);
}

qint64 Transport::write_through(const QByteArray& bytes) {
#if defined(Q_OS_UNIX) && defined(MSG_NOSIGNAL)
    // Straight to the system when nothing of ours waits in the socket's
    // buffer: the socket would only hand the bytes over at the event loop's
    // next turn. What the system does not take goes through the socket as
    // before, which also reports any error from the event loop, as before.
    if (_socket->bytesToWrite() > 0 || _socket->state() != QAbstractSocket::ConnectedState)
        return 0;
    const int fd = static_cast<int>(_socket->socketDescriptor());
    if (fd < 0)
        return 0;
    const ssize_t sent =
        ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent > 0 ? qint64(sent) : 0;
#else
    Q_UNUSED(bytes);
    return 0;
#endif
}

QByteArray Transport::read() {
    return _socket ? _socket->read(READ_PIECE_BYTES) : QByteArray();
}

bool Transport::has_input() const {
    return _socket && _socket->bytesAvailable() > 0;
}

void Transport::close() {
    _ended = true;
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

bool Transport::is_open() const {
    return _socket && !_ended && _socket->state() == QAbstractSocket::ConnectedState;
}

qint64 Transport::bytes_to_write() const {
    return _socket ? _socket->bytesToWrite() : 0;
}

qint64 Transport::system_queued_bytes() const {
#ifdef Q_OS_LINUX
    const int fd = _socket ? static_cast<int>(_socket->socketDescriptor()) : -1;
    int queued = 0;
    if (fd >= 0 && ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0)
        return queued;
#endif
    return 0;
}

void Transport::on_error(QAbstractSocket::SocketError error) {
    if (_ended)
        return;
    // The peer's orderly close comes as disconnected() too; report it once, there.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    _ended = true;
    emit closed(_socket->errorString());
}

void Transport::on_disconnected() {
    if (_ended)
        return;
    _ended = true;
    emit closed(QString());
}

} // namespace platform::rtmp
