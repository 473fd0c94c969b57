#pragma once

#include <QString>

namespace platform {

// What the application may ask about the device. Stage fills it from the
// platform; tests set any facts they need.
struct DeviceFacts {
    QString manufacturer;       // contains "Android" on Android
    int full_screen_width = 0;  // the screen's size in pixels
    int full_screen_height = 0;
    bool has_camera = false;
    bool has_microphone = false;
    bool has_accelerometer = false;

    static DeviceFacts from_platform();
};

} // namespace platform
