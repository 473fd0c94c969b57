#pragma once

namespace app {

// The device's camera and microphone as the application uses them.
class Hardware {
public:
    // The active camera's position in the device's camera list, -1 when there
    // is none. No camera is taken yet, so there is none.
    static int curr_cam_index() { return -1; }
};

} // namespace app
