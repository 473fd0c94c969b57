#include "Exchange.h"

#include "PacedWriter.h"

namespace devsite {

Exchange::Exchange(QTcpSocket* socket, bool close_after, bool head_only)
    : _socket(socket), _close_after(close_after), _head_only(head_only) {}

bool Exchange::open() const {
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray Exchange::reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QByteArray Exchange::head(const Reply& reply, bool close_after) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.content_type + "\r\n";
    if (!reply.location.isEmpty())
        out += "Location: " + reply.location + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += close_after ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return out;
}

void Exchange::send(const Reply& reply) const {
    if (!open())
        return;
    if (reply.drop) {
        // Broken off inside the body: a closed connection before any reply
        // would only make the client send the request again.
        Reply promise;
        promise.body = QByteArray(1024, ' ');
        _socket->write(head(promise, true) + "{");
        _socket->disconnectFromHost();
        return;
    }
    if (reply.bytes_per_second > 0 && !_head_only && !reply.body.isEmpty()) {
        _socket->write(head(reply, _close_after));
        // Owned by the socket, so that a client that goes away ends the transfer.
        new PacedWriter(_socket, reply.body, reply.bytes_per_second, _close_after);
        return;
    }
    // One write: a head and a body in two small packets wait out the peer's delayed ACK.
    _socket->write(_head_only ? head(reply, _close_after) : head(reply, _close_after) + reply.body);
    if (_close_after)
        _socket->disconnectFromHost();
}

} // namespace devsite
