#pragma once

#include "kit/uis/Button.h"

namespace app {

// The Facebook share button of the sharing screen: frame 1 the share look,
// frame 2 the shared look.
class FbBtn : public kit::Button {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FbBtn(QQuickItem* parent = nullptr);

    bool shared() const { return _shared; }
    // Shows the frame that matches.
    void set_shared(bool shared);

    QQuickItem* share_frame() const { return _share; }
    QQuickItem* shared_frame() const { return _shared_frame; }

private:
    bool _shared = false;
    QQuickItem* _share = nullptr;
    QQuickItem* _shared_frame = nullptr;
};

} // namespace app
