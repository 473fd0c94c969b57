/*
 * Loads one drawing holding three alternative pictures and switches their visibility so that
 * exactly one shows for any mode string.
 */
#include "BackBtn.h"

#include "BackMode.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

namespace app {

BackBtn::BackBtn(QQuickItem* parent) : kit::Button(parent) {
    QQuickItem* drawing =
        platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/utils/uis/BackBtn.qml")));
    _to_trans = kit::ResReader::read(drawing, QStringLiteral("to_trans_res"));
    _to_sett = kit::ResReader::read(drawing, QStringLiteral("to_sett_res"));
    _back = kit::ResReader::read(drawing, QStringLiteral("back_res"));
    // Comes after the three lookups, since set_mode() uses all of the pointers.
    set_mode(BackMode::DEFAULT);
}

void BackBtn::set_mode(const QString& mode) {
    _mode = mode;
    _to_sett->setVisible(mode == BackMode::TO_SETT);
    _to_trans->setVisible(mode == BackMode::TO_TRANS);
    // An unknown mode lands here too, so the button is never blank.
    _back->setVisible(mode != BackMode::TO_SETT && mode != BackMode::TO_TRANS);
}

} // namespace app
