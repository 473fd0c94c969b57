/*
 * Gives the time in microseconds, from the virtual clock's milliseconds when one is installed and
 * otherwise from a timer started at the first real-time read.
 */
#include "MediaClock.h"

#include "platform/Clock.h"
#include "platform/VirtualClock.h"

#include <QElapsedTimer>

namespace platform::media {

qint64 MediaClock::now_us() {
    if (VirtualClock* clock = Clock::virtual_clock())
        return clock->now_ms() * 1000;
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin.nsecsElapsed() / 1000;
}

} // namespace platform::media
