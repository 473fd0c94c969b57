#include "FrameTimes.h"

#include <QQuickWindow>
#include <chrono>

namespace platform {

namespace {
qint64 monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

FrameTimes::FrameTimes(QQuickWindow* window, const QString& path) : _file(path) {
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    connect(
        window, &QQuickWindow::beforeRendering, this,
        [this] {
            const std::lock_guard lock(_mutex);
            _started_ns = monotonic_ns();
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::afterRendering, this,
        [this] {
            const qint64 now = monotonic_ns();
            const std::lock_guard lock(_mutex);
            _file.write(QByteArray::number(double(now) / 1e6, 'f', 3) + ' ' +
                        QByteArray::number(double(now - _started_ns) / 1e6, 'f', 3) + '\n');
            _file.flush();
        },
        Qt::DirectConnection);
}

} // namespace platform
