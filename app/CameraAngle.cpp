#include "CameraAngle.h"

#include "kit/layout/Layouts.h"

namespace app {

int CameraAngle::of(const QString& layout, bool is_android, bool is_tablet, int cam_index) {
    if (layout == kit::Layouts::ALBUM)
        return 0;
    if (!is_android)
        return 90;
    // Android mounts the front camera the other way round, and tablets
    // turn the other way from phones.
    const bool first_cam = cam_index == 0;
    if (is_tablet)
        return first_cam ? -90 : 90;
    return first_cam ? 90 : -90;
}

} // namespace app
