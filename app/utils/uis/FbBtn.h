#pragma once

#include "ShareBtn.h"

namespace app {

// The Facebook share button of the sharing screen.
class FbBtn : public ShareBtn {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FbBtn(QQuickItem* parent = nullptr);
};

} // namespace app
