#include "BroadcastModel.h"

namespace app {

void BroadcastModel::send_angle(int angle) {
    _angle = angle;
}

} // namespace app
