#pragma once

#include "platform/Timer.h"

#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace devsite {

// Writes a body to a socket at a set rate, on platform time: with a virtual
// clock installed the bytes follow the clock's advance.
class PacedWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int TICK_MS = 20;

    PacedWriter(QTcpSocket* socket, QByteArray body, qint64 bytes_per_second, bool close_after);

private:
    void write_due();

    QTcpSocket* _socket;
    QByteArray _body;
    qint64 _bytes_per_second;
    bool _close_after;
    qint64 _start_ms;
    qint64 _sent = 0;
    platform::Timer _timer;
};

} // namespace devsite
