#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace app {

class SharingView;

// The sharing screen: one row for VK and one for Facebook, each leading to
// its network's sharing browser until the broadcast has been shared there.
// While it and the sharing browsers show, the publisher saves bandwidth.
class SharingCtrl : public QObject, public IController {
    Q_OBJECT
public:
    SharingCtrl();
    ~SharingCtrl() override;

    // Shows each network's shared state and switches the publisher to low bandwidth.
    void activate() override;
    void deactivate() override {}
    QQuickItem* view() const override;
    void handle_rotation() override {}

    SharingView* sharing_view() const { return _view.get(); }

private:
    void on_back();
    void on_vk();
    void on_fb();

    std::unique_ptr<SharingView> _view;
};

} // namespace app
