/*
 * Carries a Facebook login from the access token to the signed-in broadcast screen. The
 * constructor begins restoring an earlier session; init_login later goes straight to the site
 * login if FbApi holds a token, or first runs the client's mobile login in the browser screen's
 * web view. Both ways meet in start_site_login, whose outcome comes back as a signal of
 * SocialSiteLogin. _back_lock goes up for that last stage, comes down on each of the connected
 * outcomes, and on_back consults it before leaving.
 */
#include "LoginFbCtrl.h"

#include "Main.h"
#include "SocialSiteLogin.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastModel.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/fbApiWrappers/FbError.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "utils/uis/BackBtn.h"
#include "view/BrowserView.h"

#include "platform/fb/FbClient.h"
#include "platform/web/WebView.h"

namespace app {

namespace {
const QStringList PERMISSIONS{QStringLiteral("publish_stream"), QStringLiteral("offline_access")};

// Does nothing while there is no Main, so the callbacks can call it without a check of their own.
void enable_ui(bool enabled) {
    if (Main* main = Main::inst())
        main->set_ui_enabled(enabled);
}
} // namespace

LoginFbCtrl::LoginFbCtrl() : _view(std::make_unique<BrowserView>()) {
    connect(_view->back_btn(), &kit::Button::clicked, this, &LoginFbCtrl::on_back);
    // The lambda reads the token when it is called, so a token stored long after construction is
    // the one the request carries.
    _site_login = std::make_unique<SocialSiteLogin>(
        [] { return OrbelApi::create_login_fb_request(FbApi::access_token()); });
    connect(_site_login.get(), &SocialSiteLogin::failed, this, &LoginFbCtrl::on_site_failed);
    connect(_site_login.get(), &SocialSiteLogin::logged_in, this, &LoginFbCtrl::on_logged_in);
    connect(_site_login.get(), &SocialSiteLogin::banned, this, &LoginFbCtrl::on_banned);
    // The callback holds a weak pointer: a shared one would keep the flag alive and the test below
    // would never see the controller gone.
    std::weak_ptr<bool> alive = _alive;
    platform::FbClient::init(FbApi::app_id(), [this, alive](const std::optional<QJsonObject>& result) {
        if (!alive.expired())
            on_restored(result);
    });
}

// Defined here because the header only forward-declares the types held by unique_ptr. _alive is
// the last member, so it is destroyed first.
LoginFbCtrl::~LoginFbCtrl() = default;

QQuickItem* LoginFbCtrl::view() const {
    return _view.get();
}

void LoginFbCtrl::activate() {
    _back_lock = false;
    _view->activate();
}

void LoginFbCtrl::deactivate() {
    _view->deactivate();
}

void LoginFbCtrl::on_restored(const std::optional<QJsonObject>& result) {
    enable_ui(true);
    // With nothing restored the token becomes empty, which sends the next init_login through the
    // mobile login.
    FbApi::set_access_token(result ? platform::FbClient::access_token() : QString());
}

void LoginFbCtrl::init_login() {
    if (!FbApi::access_token().isEmpty()) {
        start_site_login();
        return;
    }
    platform::WebView* loader = _view->loader();
    if (!loader || !_view->window())
        return;
    std::weak_ptr<bool> alive = _alive;
    platform::FbClient::mobile_login(
        [this, alive](const std::optional<QJsonObject>& result) {
            if (!alive.expired())
                on_mobile_login(result);
        },
        PERMISSIONS, loader);
}

void LoginFbCtrl::on_mobile_login(const std::optional<QJsonObject>& result) {
    // A missing result, a missing key and a value that is no string all give an empty token, so
    // the one test below covers every failure.
    const QString token = result ? result->value(QStringLiteral("accessToken")).toString() : QString();
    if (token.isEmpty()) {
        enable_ui(true);
        if (Main* main = Main::inst()) {
            main->activate_login_view();
            main->show_error(FbError::FB_AUTH_ERROR);
        }
        return;
    }
    FbApi::set_access_token(token);
    start_site_login();
}

void LoginFbCtrl::start_site_login() {
    // The session id stays: with one set, the request carries it rather than the trust key.
    _back_lock = true;
    // The lock is already up here, so an outcome signalled from inside start() would still find it
    // and lower it.
    _site_login->start();
}

void LoginFbCtrl::on_site_failed() {
    _back_lock = false;
}

void LoginFbCtrl::on_logged_in() {
    _back_lock = false;
    if (Main* main = Main::inst())
        main->activate_video_view();
    ApiModel::broadcast_api()->update();
}

void LoginFbCtrl::on_banned() {
    // The lock must fall before on_back, which could otherwise take its locked branch and stay on
    // this screen.
    _back_lock = false;
    on_back();
    BroadcastModel::reset();
}

void LoginFbCtrl::on_back() {
    if (_back_lock) {
        // A broadcast lookup that failed has shown its message and freed the
        // interface but announces nothing: the lock must not hold the user here.
        Main* main = Main::inst();
        // While locked, Back works only if a broadcast is awaited and the interface is enabled
        // again; with the interface still disabled the lookup is running and the tap is dropped.
        if (!_site_login->awaiting_broadcast() || !main || !main->ui_enabled())
            return;
        _site_login->abandon();
        _back_lock = false;
    }
    FbApi::logout();
    enable_ui(true);
    if (Main* main = Main::inst())
        main->activate_login_view();
}

} // namespace app
