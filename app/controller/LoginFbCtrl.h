#pragma once

#include "IController.h"

#include <QJsonObject>
#include <QObject>
#include <memory>
#include <optional>

namespace app {

class BrowserView;
class SocialSiteLogin;

// Login through Facebook: the Facebook client's mobile login in the browser
// screen (skipped when a session was restored), then the site's social
// login. Back does nothing while the site login runs.
class LoginFbCtrl : public QObject, public IController {
    Q_OBJECT
public:
    LoginFbCtrl();
    ~LoginFbCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}

    void init_login();

    BrowserView* browser() const { return _view.get(); }
    bool back_locked() const { return _back_lock; }

private:
    void on_restored(const std::optional<QJsonObject>& result);
    void on_mobile_login(const std::optional<QJsonObject>& result);
    void start_site_login();
    void on_site_failed();
    void on_logged_in();
    void on_banned();
    void on_back();

    std::unique_ptr<BrowserView> _view;
    std::unique_ptr<SocialSiteLogin> _site_login;
    bool _back_lock = false;
    // Callbacks of the client that arrive after this controller are dropped.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace app
