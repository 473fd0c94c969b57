#pragma once

#include "RequestLimiter.h"

#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

class QTcpSocket;

namespace devsite {

// The site's listening socket. It watches every connection's bytes before the
// HTTP parser holds them and refuses, with Connection: close, a request whose
// head or body is larger than the site takes.
//
// With a TLS configuration the one port speaks both http:// and https://: the
// first byte a client sends tells them apart (a TLS handshake record begins
// with 0x16, no HTTP method does), so the pages that the networks serve under
// both schemes need one host and port.
class LoopbackListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 MAX_DRAIN_BYTES = 8 * 1024 * 1024;
    static constexpr int DRAIN_MS = 5000;
    // A client that connects and says nothing, or never ends its handshake, is let go.
    static constexpr int FIRST_BYTE_MS = 10000;

    using QTcpServer::QTcpServer;

    void set_tls(const QSslConfiguration& configuration) { _tls = configuration; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void tell_apart(qintptr descriptor);
    void admit(QTcpSocket* socket, bool late);
    static void refuse(QTcpSocket* socket, RequestLimiter::Verdict verdict);

    std::optional<QSslConfiguration> _tls;
};

} // namespace devsite
