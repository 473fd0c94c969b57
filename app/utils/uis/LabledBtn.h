#pragma once

#include "kit/uis/Button.h"

namespace app {

// A button that stretches, with a text label.
class LabledBtn : public kit::Button {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LabledBtn(QQuickItem* parent = nullptr);
};

} // namespace app
