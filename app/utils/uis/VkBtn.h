#pragma once

#include "ShareBtn.h"

namespace app {

// The VK share button of the sharing screen.
class VkBtn : public ShareBtn {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit VkBtn(QQuickItem* parent = nullptr);
};

} // namespace app
