/*
 * Shares the broadcast on VK by loading pages in the browser screen's web view. With a token
 * init_share loads the share request, and its completion counts as the post. Without one it loads
 * VK's login; on_login_complete takes the token and user id from the redirect address and calls
 * init_share again. Both stages use the same web view with different handlers, so one stage's
 * listeners must be removed before the next adds its own.
 */
#include "SharingVkCtrl.h"

#include "Main.h"
#include "model/vkApiWrappers/UrlParams.h"
#include "model/vkApiWrappers/VkApi.h"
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

SharingVkCtrl::SharingVkCtrl() : _view(std::make_unique<BrowserView>(BackMode::TO_TRANS)) {
    VkApi::set_browser(_view.get());
    connect(_view->back_btn(), &kit::Button::clicked, this, &SharingVkCtrl::on_back);
}

SharingVkCtrl::~SharingVkCtrl() {
    // The controller constructed last owns the registration in VkApi, so only this view's own
    // pointer is cleared.
    if (VkApi::browser() == _view.get())
        VkApi::set_browser(nullptr);
}

QQuickItem* SharingVkCtrl::view() const {
    return _view.get();
}

void SharingVkCtrl::activate() {
    _view->activate();
}

void SharingVkCtrl::deactivate() {
    _view->deactivate();
}

void SharingVkCtrl::init_share() {
    enable_ui(false);
    platform::WebView* loader = _view->loader();
    if (!loader)
        return;
    const bool posting = !VkApi::access_token().isEmpty();
    listen(true, posting);
    // The login asks for a token directly, so the redirect carries it and no code exchange is
    // needed as in LoginVkCtrl.
    const vkRequest request =
        posting ? VkApi::create_share_request() : VkApi::create_login_request(QStringLiteral("token"));
    loader->load_url(QUrl(request.to_string()));
}

void SharingVkCtrl::listen(bool on, bool posting) {
    platform::WebView* loader = _view->loader();
    if (!loader)
        return;
    using E = platform::WebViewEvent;
    // posting selects the handlers only when adding. Removal takes off both sets, so it works
    // whichever stage was listening.
    if (on) {
        loader->add_event_listener(E::ERROR, this,
                                   posting ? &SharingVkCtrl::on_post_error : &SharingVkCtrl::on_login_error);
        loader->add_event_listener(E::LOCATION_CHANGING, this, &SharingVkCtrl::on_changing);
        loader->add_event_listener(E::COMPLETE, this,
                                   posting ? &SharingVkCtrl::on_post_complete
                                           : &SharingVkCtrl::on_login_complete);
        return;
    }
    loader->remove_event_listener(E::ERROR, this, &SharingVkCtrl::on_post_error);
    loader->remove_event_listener(E::ERROR, this, &SharingVkCtrl::on_login_error);
    loader->remove_event_listener(E::LOCATION_CHANGING, this, &SharingVkCtrl::on_changing);
    loader->remove_event_listener(E::COMPLETE, this, &SharingVkCtrl::on_post_complete);
    loader->remove_event_listener(E::COMPLETE, this, &SharingVkCtrl::on_login_complete);
}

// The browser screen already hides the page on every navigation.
void SharingVkCtrl::on_changing(platform::WebViewEvent&) {}

void SharingVkCtrl::on_post_complete(platform::WebViewEvent&) {
    // Whatever VK answers in the page, the post counts as made.
    listen(false, true);
    // The flag is set before the sharing screen opens, since SharingCtrl reads it in activate.
    VkApi::set_shared(true);
    to_sharing_screen();
}

void SharingVkCtrl::on_post_error(platform::WebViewEvent&) {
    listen(false, true);
    enable_ui(true);
    // A failed post goes to the broadcast screen, while a failed login returns to the sharing
    // screen.
    if (Main* main = Main::inst())
        main->activate_video_view();
}

void SharingVkCtrl::on_login_complete(platform::WebViewEvent&) {
    const QString location = _view->loader()->location().toString();
    // VK's login and permission pages are the user's.
    if (!VkApi::is_redirect(location))
        return;
    // The login handlers must be gone before init_share loads the share page, or its completion
    // would reach on_login_complete too.
    listen(false, false);
    const UrlParams params(location);
    // A redirect holding access_token=abc and user_id=5 stores both, and the second init_share
    // finds the token and posts.
    if (params.has(QStringLiteral("access_token"))) {
        VkApi::set_access_token(params.text(QStringLiteral("access_token")));
        VkApi::set_user_id(params.text(QStringLiteral("user_id")));
        init_share();
    } else if (params.has(QStringLiteral("error"))) {
        // A login that VK answers with an error ends here without a message.
        to_sharing_screen();
    }
}

void SharingVkCtrl::on_login_error(platform::WebViewEvent&) {
    listen(false, false);
    to_sharing_screen();
}

void SharingVkCtrl::to_sharing_screen() {
    enable_ui(true);
    if (Main* main = Main::inst())
        main->activate_sharing_view();
}

void SharingVkCtrl::on_back() {
    // The page load is stopped before the screen changes; without a web view there is nothing to
    // stop and Back still works.
    if (platform::WebView* loader = _view->loader())
        loader->stop();
    to_sharing_screen();
}

} // namespace app
