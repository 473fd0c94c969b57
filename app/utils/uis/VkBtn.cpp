/*
 * Gives ShareBtn the URL of its own drawing to build from.
 */
#include "VkBtn.h"

namespace app {

VkBtn::VkBtn(QQuickItem* parent) : ShareBtn(QUrl(QStringLiteral("qrc:/Orbel/utils/uis/VkBtn.qml")), parent) {}

} // namespace app
