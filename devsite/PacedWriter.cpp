/*
 * Sends a body in slices as platform time passes. The constructor writes the first slice and
 * starts the timer only if bytes remain; the call that writes the last byte closes the socket if
 * asked and deletes the object.
 */
#include "PacedWriter.h"

#include "platform/Clock.h"

#include <QTcpSocket>

namespace devsite {

PacedWriter::PacedWriter(QTcpSocket* socket, QByteArray body, qint64 bytes_per_second, bool close_after)
    : QObject(socket), _socket(socket), _body(std::move(body)), _bytes_per_second(bytes_per_second),
      _close_after(close_after), _start_ms(platform::Clock::now_ms()), _timer(TICK_MS, 0) {
    connect(&_timer, &platform::Timer::tick, this, &PacedWriter::write_due);
    write_due();
    if (_sent < _body.size())
        _timer.start();
}

void PacedWriter::write_due() {
    // One tick's worth goes at once, so that the reply opens without waiting a tick.
    const qint64 elapsed = platform::Clock::now_ms() - _start_ms;
    // Below 50 bytes a second the division gives 0, so one byte is the least.
    const qint64 slice = qMax<qint64>(1, _bytes_per_second * TICK_MS / 1000);
    // Counted from the start, so late ticks catch up: at 1000 bytes/s after 50 ms, 50 + 20 = 70.
    const qint64 due = qMin<qint64>(_body.size(), _bytes_per_second * elapsed / 1000 + slice);
    if (due > _sent) {
        _socket->write(_body.constData() + _sent, due - _sent);
        _sent = due;
    }
    if (_sent < _body.size())
        return;
    _timer.stop();
    if (_close_after)
        _socket->disconnectFromHost();
    deleteLater();
}

} // namespace devsite
