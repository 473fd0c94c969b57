#include "LoopbackListener.h"

#include "Exchange.h"

#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <sys/socket.h>

namespace devsite {

void LoopbackListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Connected before the HTTP server's own handler, so it sees each byte first, and once.
    auto limiter = std::make_shared<RequestLimiter>();
    connect(socket, &QTcpSocket::readyRead, socket, [socket, limiter] {
        if (limiter->feed(socket->peek(socket->bytesAvailable())) != RequestLimiter::Verdict::Pass)
            refuse(socket, limiter->verdict());
    });
    addPendingConnection(socket);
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
