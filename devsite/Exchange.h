#pragma once

#include "Reply.h"

#include <QPointer>
#include <QTcpSocket>

namespace devsite {

// The way back to the client of one request. It may be kept and answered
// later; if the client has gone meanwhile, sending does nothing.
class Exchange {
public:
    Exchange() = default;
    Exchange(QTcpSocket* socket, bool close_after, bool head_only);

    void send(const Reply& reply) const;
    bool open() const;

    static QByteArray reason(int status);
    static QByteArray head(const Reply& reply, bool close_after);

private:
    QPointer<QTcpSocket> _socket;
    bool _close_after = false;
    bool _head_only = false;
};

} // namespace devsite
