#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace platform {
class WebViewEvent;
}

namespace app {

class BrowserView;

// Posting the broadcast's link to the VK wall: with the token of this run the
// wall post loads at once; without one VK's token flow runs first in the same
// browser screen.
class SharingVkCtrl : public QObject, public IController {
    Q_OBJECT
public:
    SharingVkCtrl();
    ~SharingVkCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}

    void init_share();

    BrowserView* browser() const { return _view.get(); }

private:
    void listen(bool on, bool posting);
    void on_post_complete(platform::WebViewEvent& event);
    void on_post_error(platform::WebViewEvent& event);
    void on_login_complete(platform::WebViewEvent& event);
    void on_login_error(platform::WebViewEvent& event);
    void on_changing(platform::WebViewEvent& event);
    void to_sharing_screen();
    void on_back();

    std::unique_ptr<BrowserView> _view;
};

} // namespace app
