/*
 * Posts the broadcast's link to the user's Facebook feed. Without a token init_share runs twice:
 * the first run opens the mobile login, on_mobile_login stores the token, and the second run
 * posts. The interface is locked at the start and enabled again by on_posted, back_with and
 * on_back, which all lead to the sharing screen.
 */
#include "SharingFbCtrl.h"

#include "Main.h"
#include "model/BroadcastInfo.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/fbApiWrappers/FbError.h"
#include "utils/uis/BackBtn.h"
#include "view/BrowserView.h"

#include "platform/fb/FbClient.h"
#include "platform/web/WebView.h"

namespace app {

namespace {
const QStringList PERMISSIONS{QStringLiteral("publish_stream"), QStringLiteral("offline_access")};

void enable_ui(bool enabled) {
    if (Main* main = Main::inst())
        main->set_ui_enabled(enabled);
}
} // namespace

SharingFbCtrl::SharingFbCtrl() : _view(std::make_unique<BrowserView>(BackMode::TO_TRANS)) {
    connect(_view->back_btn(), &kit::Button::clicked, this, &SharingFbCtrl::on_back);
}

SharingFbCtrl::~SharingFbCtrl() = default;

QQuickItem* SharingFbCtrl::view() const {
    return _view.get();
}

void SharingFbCtrl::activate() {
    _view->activate();
}

void SharingFbCtrl::deactivate() {
    _view->deactivate();
}

void SharingFbCtrl::init_share() {
    enable_ui(false);
    // Lets the callbacks below notice that the controller is gone before they touch it.
    std::weak_ptr<bool> alive = _alive;
    if (!FbApi::access_token().isEmpty()) {
        // An absent link or title becomes an empty string: the title "News" gives the prefix
        // followed by "News", and no title gives the prefix alone.
        const QJsonObject params{
            {QStringLiteral("link"), BroadcastInfo::link.value_or(QString())},
            {QStringLiteral("message"), MESSAGE_PREFIX + BroadcastInfo::title.value_or(QString())},
        };
        platform::FbClient::api(QStringLiteral("/me/feed"), "POST", params,
                                [this, alive](const std::optional<QJsonObject>& result) {
                                    if (!alive.expired())
                                        on_posted(result);
                                });
        return;
    }
    // Only the login needs the web view; with a token the post above goes out without one.
    platform::WebView* loader = _view->loader();
    if (!loader || !_view->window())
        return;
    platform::FbClient::mobile_login(
        [this, alive](const std::optional<QJsonObject>& result) {
            if (!alive.expired())
                on_mobile_login(result);
        },
        PERMISSIONS, loader);
}

void SharingFbCtrl::on_posted(const std::optional<QJsonObject>& result) {
    // Only an absent result counts as failure; the content of an answer is not examined.
    if (!result) {
        back_with(FbError::FB_SHARE_ERROR);
        return;
    }
    enable_ui(true);
    // Set before the screen changes, because SharingCtrl reads the flag in its activate.
    FbApi::set_shared(true);
    if (Main* main = Main::inst())
        main->activate_sharing_view();
}

void SharingFbCtrl::on_mobile_login(const std::optional<QJsonObject>& result) {
    const QString token = result ? result->value(QStringLiteral("accessToken")).toString() : QString();
    if (token.isEmpty()) {
        back_with(FbError::FB_AUTH_ERROR);
        return;
    }
    FbApi::set_access_token(token);
    // The token is known not to be empty here, so this second run posts and does not ask for
    // another login.
    init_share();
}

void SharingFbCtrl::back_with(const QString& message) {
    // The sharing screen must open even if a page load left the indicator up.
    enable_ui(true);
    if (Main* main = Main::inst()) {
        main->activate_sharing_view();
        main->show_error(message);
    }
}

void SharingFbCtrl::on_back() {
    enable_ui(true);
    if (Main* main = Main::inst())
        main->activate_sharing_view();
}

} // namespace app
