#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace platform {
class WebViewEvent;
}

namespace app {

class BrowserView;
class SocialSiteLogin;
class VkTokenExchange;

// Login through VK: VK's authorisation pages in the browser screen (the code
// flow), the code exchanged for a token, then the site's social login. Every
// failure before the site login returns to the login screen in silence.
class LoginVkCtrl : public QObject, public IController {
    Q_OBJECT
public:
    LoginVkCtrl();
    ~LoginVkCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}

    // Starts the login; does nothing while the screen has no web view.
    void init_login();

    BrowserView* browser() const { return _view.get(); }

private:
    void listen_to_loader(bool on);
    void on_complete(platform::WebViewEvent& event);
    void on_changing(platform::WebViewEvent& event);
    void on_error(platform::WebViewEvent& event);
    void exchange(const QString& code);
    void on_exchanged();
    void to_login_screen();
    void on_back();
    void on_logged_in();
    void on_banned();

    std::unique_ptr<BrowserView> _view;
    std::unique_ptr<SocialSiteLogin> _site_login;
    std::unique_ptr<VkTokenExchange> _exchange;
};

} // namespace app
