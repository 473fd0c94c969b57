/*
 * Passes its own drawing's URL to ShareBtn, which does the rest.
 */
#include "FbBtn.h"

namespace app {

FbBtn::FbBtn(QQuickItem* parent) : ShareBtn(QUrl(QStringLiteral("qrc:/Orbel/utils/uis/FbBtn.qml")), parent) {}

} // namespace app
