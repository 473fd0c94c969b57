#pragma once

#include <QtGlobal>

namespace platform::media {

// The one time base of captured media: cameras and microphones stamp what
// they capture with it, so audio and video line up. Monotonic, in
// microseconds from an arbitrary origin; only differences mean anything.
// While a VirtualClock is installed it follows the virtual time, so tests see
// exact timestamps. Safe to read from any thread.
class MediaClock {
public:
    static qint64 now_us();
};

} // namespace platform::media
