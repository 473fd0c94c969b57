/*
 * Times a window's frames through four of its signals: synchronizing, rendering start, rendering
 * end and swap, in that order. The first three store clock readings; the swap turns them into a
 * line in a memory buffer, which goes to the file about once a second and on destruction. One
 * mutex covers the readings and the buffer.
 */
#include "FrameTimes.h"

#include <QQuickWindow>
#include <chrono>
#include <ctime>

namespace platform {

namespace {
qint64 monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr qint64 WRITE_EVERY_NS = 1'000'000'000;
} // namespace

FrameTimes::FrameTimes(QQuickWindow* window, const QString& path) : _file(path) {
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // A direct connection runs its handler on the emitting thread, so the CPU clock read here and
    // at the swap is that of the thread drawing the frame.
    connect(
        window, &QQuickWindow::beforeSynchronizing, this,
        [this] {
            const std::lock_guard lock(_mutex);
            _cpu_started_ns = thread_cpu_ns();
        },
        Qt::DirectConnection);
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
            _ended_ns = now;
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            const qint64 cpu = thread_cpu_ns();
            const qint64 now = monotonic_ns();
            const std::lock_guard lock(_mutex);
            // Zero means no rendering has ended since the last line, so this swap adds none.
            if (!_ended_ns)
                return;
            // A frame started at 5000000 ns and ended at 7500000 ns begins its line with 7.500
            // 2.500.
            _pending += QByteArray::number(double(_ended_ns) / 1e6, 'f', 3) + ' ' +
                        QByteArray::number(double(_ended_ns - _started_ns) / 1e6, 'f', 3) + ' ' +
                        QByteArray::number(double(cpu - _cpu_started_ns) / 1e6, 'f', 3) + '\n';
            _ended_ns = 0;
            if (now - _written_ns >= WRITE_EVERY_NS)
                write_out();
        },
        Qt::DirectConnection);
}

FrameTimes::~FrameTimes() {
    const std::lock_guard lock(_mutex);
    write_out();
}

// The caller must hold _mutex, which is not recursive and so is not taken again here.
void FrameTimes::write_out() {
    if (!_pending.isEmpty() && _file.isOpen()) {
        _file.write(_pending);
        _file.flush();
    }
    _pending.clear();
    _written_ns = monotonic_ns();
}

} // namespace platform
