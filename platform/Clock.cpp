/*
 * Both readings go through now_ms(), so an installed virtual clock governs now() as well.
 */
#include "Clock.h"

#include "VirtualClock.h"

namespace platform {

qint64 Clock::now_ms() {
    if (_virtual)
        return _virtual->now_ms();
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime Clock::now() {
    return QDateTime::fromMSecsSinceEpoch(now_ms(), Qt::UTC);
}

} // namespace platform
