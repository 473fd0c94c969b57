#pragma once

#include "kit/uis/Button.h"

namespace app {

// The back button of the secondary screens: three looks in one drawing, one
// shown at a time by the mode. It only draws and clicks; the screen that owns
// it decides where it leads.
class BackBtn : public kit::Button {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit BackBtn(QQuickItem* parent = nullptr);

    QString mode() const { return _mode; }
    // TO_SETT shows to_sett_res, TO_TRANS to_trans_res, anything else back_res.
    void set_mode(const QString& mode);

    QQuickItem* to_trans() const { return _to_trans; }
    QQuickItem* to_sett() const { return _to_sett; }
    QQuickItem* back() const { return _back; }

private:
    QString _mode;
    QQuickItem* _to_trans = nullptr;
    QQuickItem* _to_sett = nullptr;
    QQuickItem* _back = nullptr;
};

} // namespace app
