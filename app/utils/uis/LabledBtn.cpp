#include "LabledBtn.h"

namespace app {

LabledBtn::LabledBtn(QQuickItem* parent) : kit::Button(parent) {}

} // namespace app
