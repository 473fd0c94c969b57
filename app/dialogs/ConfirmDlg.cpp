#include "ConfirmDlg.h"

namespace app {

void ConfirmDlg::run(platform::Stage*, const ConfirmDlgOptions&, Callback, Callback) {}
void ConfirmDlg::resize(double, double) {}
ConfirmDlg* ConfirmDlg::instance() {
    return nullptr;
}

} // namespace app
