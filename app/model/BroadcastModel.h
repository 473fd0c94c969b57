#pragma once

namespace app {

// The live publisher. For now it keeps only the orientation angle, which is
// class-wide and outlives any publisher.
class BroadcastModel {
public:
    // Makes sure the publisher exists. It is made with the camera and the
    // encoders; until then only the angle is kept.
    static void init() {}

    // Stores the angle (degrees: 0, 90 or -90) to send with the next angle message.
    static void send_angle(int angle);
    static int angle() { return _angle; }

    static void reset_for_tests() { _angle = 0; }

private:
    static inline int _angle = 0;
};

} // namespace app
