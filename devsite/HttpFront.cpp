/*
 * Joins Qt's HTTP server to a loopback listener and passes each parsed request to one handler,
 * together with an Exchange to answer through. The TLS configuration has to be set before
 * listen_loopback, which hands it to the listener once.
 */
#include "HttpFront.h"

#include "LoopbackListener.h"

#include <QHttpServerRequest>

namespace devsite {

HttpFront::HttpFront(Handler handler, QObject* parent)
    : QAbstractHttpServer(parent), _handler(std::move(handler)) {
#if defined(QT_WEBSOCKETS_LIB)
    // The site speaks no WebSocket; upgrades nobody takes would pile up.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // Several upgrades may be waiting by the time the signal is handled, hence the loop.
        while (hasPendingWebSocketConnections())
            nextPendingWebSocketConnection()->abort();
    });
#endif
}

bool HttpFront::listen_loopback(quint16 port, QString* error) {
    // A second call keeps the first listener and succeeds whatever port it names.
    if (_listener)
        return true;
    auto* listener = new LoopbackListener(this);
    if (_tls)
        listener->set_tls(*_tls);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error =
                QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(listener->errorString());
        // The member is still null here, so port() stays 0 and another attempt is possible.
        delete listener;
        return false;
    }
    // Binding comes after listening, as Qt expects a server that already listens.
    bind(listener);
    _listener = listener;
    return true;
}

quint16 HttpFront::port() const {
    // Asks the socket itself, so after listening on port 0 this is the port the system chose.
    return _listener ? _listener->serverPort() : 0;
}

QByteArray HttpFront::header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers()) {
        // The first match wins; an absent header reads as an empty array.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

QByteArray HttpFront::method_name(const QHttpServerRequest& request) {
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

bool HttpFront::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The value may be a list in any case: "Keep-Alive, Close" closes too.
    const bool close_after = header(request, "connection").toLower().contains("close");
    _handler(request, Exchange(socket, close_after, request.method() == QHttpServerRequest::Method::Head));
    // True tells Qt the request is taken, even if the handler answers later.
    return true;
}

void HttpFront::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    Reply reply;
    reply.status = 404;
    Exchange(socket, false, false).send(reply);
}

} // namespace devsite
