#include "LoopbackListener.h"

#include "Exchange.h"

#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace devsite {

void LoopbackListener::incomingConnection(qintptr descriptor) {
    if (_tls) {
        tell_apart(descriptor);
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    admit(socket, false);
}

void LoopbackListener::tell_apart(qintptr descriptor) {
    // The first byte is peeked in the kernel, before any Qt socket reads it, so
    // that the TLS engine or the HTTP parser later gets every byte.
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    // The descriptor is the notifier's until a socket takes it: a connection
    // that goes, or a listener that goes first, closes it with the notifier.
    auto handed_over = std::make_shared<bool>(false);
    connect(notifier, &QObject::destroyed, [descriptor, handed_over] {
        if (!*handed_over)
            ::close(int(descriptor));
    });
    auto* patience = new QTimer(notifier);
    patience->setSingleShot(true);
    connect(patience, &QTimer::timeout, notifier, [notifier] {
        notifier->setEnabled(false);
        notifier->deleteLater();
    });
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier, descriptor, handed_over] {
        unsigned char first = 0;
        const ssize_t n = ::recv(int(descriptor), &first, 1, MSG_PEEK);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        notifier->setEnabled(false);
        notifier->deleteLater();
        if (n <= 0)
            return;
        *handed_over = true;
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(int(descriptor));
            return;
        }
        if (first != 0x16) {
            admit(socket, true);
            return;
        }
        socket->setSslConfiguration(*_tls);
        connect(socket, &QSslSocket::encrypted, this, [this, socket] { admit(socket, true); });
        connect(socket, &QAbstractSocket::disconnected, socket, [socket] {
            if (!socket->isEncrypted())
                socket->deleteLater();
        });
        QTimer::singleShot(FIRST_BYTE_MS, socket, [socket] {
            if (!socket->isEncrypted())
                socket->abort();
        });
        socket->startServerEncryption();
    });
    patience->start(FIRST_BYTE_MS);
}

void LoopbackListener::admit(QTcpSocket* socket, bool late) {
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Connected before the HTTP server's own handler, so it sees each byte first, and once.
    auto limiter = std::make_shared<RequestLimiter>();
    connect(socket, &QTcpSocket::readyRead, socket, [socket, limiter] {
        if (limiter->feed(socket->peek(socket->bytesAvailable())) != RequestLimiter::Verdict::Pass)
            refuse(socket, limiter->verdict());
    });
    addPendingConnection(socket);
    if (!late)
        return;
    // The HTTP server hears of a connection added after incomingConnection()
    // returned only from this signal; bytes that came with the handshake are
    // read once it listens.
    emit newConnection();
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, &QIODevice::readyRead, Qt::QueuedConnection);
}

void LoopbackListener::refuse(QTcpSocket* socket, RequestLimiter::Verdict verdict) {
    // Nobody else reads this connection any more: what was held is dropped.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->rollbackTransaction();
    socket->readAll();
    Reply reply;
    reply.status = RequestLimiter::http_status(verdict);
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = Exchange::reason(reply.status) + '\n';
    socket->write(Exchange::head(reply, true) + reply.body);
    socket->flush();
    // Half-closed, the client reads the refusal instead of a reset while it
    // still sends; what it sends is read and dropped, for a bounded while.
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    auto drained = std::make_shared<qint64>(0);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, drained] {
        *drained += socket->readAll().size();
        if (*drained > MAX_DRAIN_BYTES)
            socket->abort();
    });
    QTimer::singleShot(DRAIN_MS, socket, [socket] { socket->abort(); });
}

} // namespace devsite
