#pragma once

#include <QString>

namespace app {

// The angle, in degrees, at which viewers must turn the picture for the
// current layout, device and camera.
class CameraAngle {
public:
    static int of(const QString& layout, bool is_android, bool is_tablet, int cam_index);
};

} // namespace app
