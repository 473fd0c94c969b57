#pragma once

#include "RequestLimiter.h"

#include <QTcpServer>

class QTcpSocket;

namespace devsite {

// The site's listening socket. It watches every connection's bytes before the
// HTTP parser holds them and refuses, with Connection: close, a request whose
// head or body is larger than the site takes.
class LoopbackListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr qint64 MAX_DRAIN_BYTES = 8 * 1024 * 1024;
    static constexpr int DRAIN_MS = 5000;

    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    static void refuse(QTcpSocket* socket, RequestLimiter::Verdict verdict);
};

} // namespace devsite
