#pragma once

#include "kit/uis/Button.h"

namespace app {

// A network's share button on the sharing screen: a drawing with two frames,
// share_res (frame 1, the share look) and shared_res (frame 2, the shared look).
class ShareBtn : public kit::Button {
    Q_OBJECT
    QML_ANONYMOUS
public:
    bool shared() const { return _shared; }
    // Shows the frame that matches.
    void set_shared(bool shared);

    QQuickItem* share_frame() const { return _share; }
    QQuickItem* shared_frame() const { return _shared_frame; }

protected:
    ShareBtn(const QUrl& drawing, QQuickItem* parent);

private:
    bool _shared = false;
    QQuickItem* _share = nullptr;
    QQuickItem* _shared_frame = nullptr;
};

} // namespace app
