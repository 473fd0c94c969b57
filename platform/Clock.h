#pragma once

#include <QDateTime>

namespace platform {

class VirtualClock;

// The one source of the current time for the upper layers: the system clock,
// or a VirtualClock while one is installed (tests).
class Clock {
public:
    static QDateTime now();  // UTC
    static qint64 now_ms();  // milliseconds since the epoch, UTC
    static VirtualClock* virtual_clock() { return _virtual; }

private:
    friend class VirtualClock;
    static inline VirtualClock* _virtual = nullptr;
};

} // namespace platform
