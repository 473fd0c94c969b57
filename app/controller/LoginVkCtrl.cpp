/*
 * Takes the user from VK's authorisation page to the broadcast screen. init_login loads the
 * request and listens to the web view until the redirect address turns up with a code or an error
 * among its parameters. A code goes to VkTokenExchange, and its exchanged signal starts
 * SocialSiteLogin, whose request reads the token and user id from VkApi. The web view listeners
 * belong to one attempt: they are dropped at the redirect, on an error and on deactivation.
 */
#include "LoginVkCtrl.h"

#include "Main.h"
#include "SocialSiteLogin.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastModel.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/vkApiWrappers/UrlParams.h"
#include "model/vkApiWrappers/VkApi.h"
#include "model/vkApiWrappers/VkTokenExchange.h"
#include "utils/uis/BackBtn.h"
#include "view/BrowserView.h"

#include "platform/web/WebView.h"
#include "platform/web/WebViewEvent.h"

namespace app {

namespace {
void enable_ui(bool enabled) {
    if (Main* main = Main::inst())
        main->set_ui_enabled(enabled);
}
} // namespace

LoginVkCtrl::LoginVkCtrl() : _view(std::make_unique<BrowserView>()) {
    VkApi::set_browser(_view.get());
    connect(_view->back_btn(), &kit::Button::clicked, this, &LoginVkCtrl::on_back);
    // Token and user id are read when the request is built; at construction the exchange has not
    // run yet.
    _site_login = std::make_unique<SocialSiteLogin>(
        [] { return OrbelApi::create_login_vk_request(VkApi::access_token(), VkApi::user_id()); });
    connect(_site_login.get(), &SocialSiteLogin::logged_in, this, &LoginVkCtrl::on_logged_in);
    connect(_site_login.get(), &SocialSiteLogin::banned, this, &LoginVkCtrl::on_banned);
    _exchange = std::make_unique<VkTokenExchange>();
    connect(_exchange.get(), &VkTokenExchange::exchanged, this, &LoginVkCtrl::on_exchanged);
    connect(_exchange.get(), &VkTokenExchange::failed, this, &LoginVkCtrl::to_login_screen);
}

LoginVkCtrl::~LoginVkCtrl() {
    // VkApi keeps a single browser pointer, and SharingVkCtrl registers its own there too. It is
    // cleared only if it is still this view, or the other controller's browser would be lost.
    if (VkApi::browser() == _view.get())
        VkApi::set_browser(nullptr);
}

QQuickItem* LoginVkCtrl::view() const {
    return _view.get();
}

void LoginVkCtrl::activate() {
    _view->activate();
}

void LoginVkCtrl::deactivate() {
    // The listeners go first, so nothing the view does while closing can reach on_complete or
    // on_error.
    listen_to_loader(false);
    _view->deactivate();
}

void LoginVkCtrl::init_login() {
    platform::WebView* loader = _view->loader();
    // Leaving before enable_ui(false) matters: without a web view no event would come to enable
    // the interface again.
    if (!loader)
        return;
    // The signals of an exchange from an earlier attempt are still connected here, so it is
    // stopped before a new one begins.
    _exchange->stop();
    enable_ui(false);
    // Listening starts before the load, so that no event of the page is missed.
    listen_to_loader(true);
    loader->load_url(QUrl(VkApi::create_login_request().to_string()));
}

// Both branches must name the same handlers, or one would stay registered after the attempt.
// Removal can run twice for one attempt, first at the redirect and again in deactivate.
void LoginVkCtrl::listen_to_loader(bool on) {
    platform::WebView* loader = _view->loader();
    if (!loader)
        return;
    if (on) {
        loader->add_event_listener(platform::WebViewEvent::ERROR, this, &LoginVkCtrl::on_error);
        loader->add_event_listener(platform::WebViewEvent::LOCATION_CHANGING, this,
                                   &LoginVkCtrl::on_changing);
        loader->add_event_listener(platform::WebViewEvent::COMPLETE, this, &LoginVkCtrl::on_complete);
    } else {
        loader->remove_event_listener(platform::WebViewEvent::ERROR, this, &LoginVkCtrl::on_error);
        loader->remove_event_listener(platform::WebViewEvent::LOCATION_CHANGING, this,
                                      &LoginVkCtrl::on_changing);
        loader->remove_event_listener(platform::WebViewEvent::COMPLETE, this, &LoginVkCtrl::on_complete);
    }
}

void LoginVkCtrl::on_complete(platform::WebViewEvent&) {
    const QString location = _view->loader()->location().toString();
    // Any other page (the login form, the permission page) is the user's.
    if (!VkApi::is_redirect(location))
        return;
    _view->hide_browser();
    // Listening ends before the code is used, so a further page event cannot start a second
    // exchange.
    listen_to_loader(false);
    const UrlParams params(location);
    // A redirect whose parameters hold code=abc calls exchange("abc"). The code is looked for
    // first, so it would win over an error in the same address.
    if (params.has(QStringLiteral("code"))) {
        exchange(params.text(QStringLiteral("code")));
    } else if (params.has(QStringLiteral("error"))) {
        to_login_screen();
    }
}

// Hides the redirect page as soon as the browser heads for it; the parameters are left to
// on_complete.
void LoginVkCtrl::on_changing(platform::WebViewEvent&) {
    if (VkApi::is_redirect(_view->loader()->location().toString()))
        _view->hide_browser();
}

void LoginVkCtrl::on_error(platform::WebViewEvent&) {
    listen_to_loader(false);
    to_login_screen();
}

void LoginVkCtrl::exchange(const QString& code) {
    _view->hide_browser();
    // The interface stays locked for the exchange; on_exchanged and to_login_screen, the handlers
    // of its two signals, enable it again.
    enable_ui(false);
    _exchange->start(code);
}

void LoginVkCtrl::on_exchanged() {
    enable_ui(true);
    _view->hide_browser();
    // The old session id is cleared before the site request is made, whereas the Facebook login
    // keeps its own at this step.
    OrbelApi::set_sid(std::nullopt);
    _site_login->start();
}

void LoginVkCtrl::to_login_screen() {
    enable_ui(true);
    if (Main* main = Main::inst())
        main->activate_login_view();
}

void LoginVkCtrl::on_back() {
    // At any time: a site login still in flight goes on.
    if (platform::WebView* loader = _view->loader())
        loader->stop();
    to_login_screen();
}

void LoginVkCtrl::on_logged_in() {
    if (Main* main = Main::inst())
        main->activate_video_view();
    ApiModel::broadcast_api()->update();
}

void LoginVkCtrl::on_banned() {
    on_back();
    BroadcastModel::reset();
}

} // namespace app
