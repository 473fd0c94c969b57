/*
 * Keeps the Facebook token and the shared flag in one lazily made instance and builds the login
 * and share addresses from settings and BroadcastInfo. The static operations reach the state
 * through inst(), so the first of them to touch it creates the instance. A login leaves its token
 * through set_access_token(), and logout() later uses that token to decide whether the client has
 * a session to end.
 */
#include "FbApi.h"

#include "Settings.h"
#include "model/BroadcastInfo.h"

#include "platform/IllegalOperationError.h"
#include "platform/fb/FbClient.h"

#include <memory>

namespace app {

namespace {
// Only the address matters: the constructor is public for make_unique, and nobody outside this
// file can name this object.
const char TOKEN = 0;

std::unique_ptr<FbApi>& instance() {
    static std::unique_ptr<FbApi> ptr;
    return ptr;
}

// None is encoded as an empty text, so the parameter is still present in the request, with no
// value.
QString encoded(const std::optional<QString>& text) {
    return vkRequest::encode_uri_component(text.value_or(QString()));
}
} // namespace

FbApi::FbApi(const void* token) {
    if (token != &TOKEN)
        throw platform::IllegalOperationError(
            QStringLiteral("FbApi:: can't be constructed outside the class"));
}

FbApi* FbApi::inst() {
    if (!instance())
        instance() = std::make_unique<FbApi>(&TOKEN);
    return instance().get();
}

QString FbApi::app_id() {
    return Settings::fb_app_id();
}

QString FbApi::login_url() {
    return QStringLiteral("http://") + Settings::fb_host() + QStringLiteral("/dialog/oauth/");
}

QString FbApi::share_url() {
    return QStringLiteral("http://") + Settings::fb_host() + QStringLiteral("/dialog/feed");
}

QString FbApi::logout_url() {
    return QStringLiteral("https://") + Settings::fb_host() + QStringLiteral("/logout.php");
}

QString FbApi::redirect_url() {
    return QStringLiteral("https://") + Settings::fb_host() + QStringLiteral("/connect/login_success.html");
}

FbRequest FbApi::create_login_request() {
    return FbRequest(login_url(),
                     {{QStringLiteral("client_id"), app_id()},
                      {QStringLiteral("scope"), QStringLiteral("publish_stream, offline_access")},
                      {QStringLiteral("redirect_uri"), vkRequest::encode_uri_component(redirect_url())},
                      {QStringLiteral("display"), QStringLiteral("touch")},
                      {QStringLiteral("response_type"), QStringLiteral("token")}});
}

FbRequest FbApi::create_share_request() {
    FbRequest request(share_url(),
                      {{QStringLiteral("app_id"), app_id()},
                       {QStringLiteral("link"), encoded(BroadcastInfo::link)},
                       {QStringLiteral("redirect_uri"), vkRequest::encode_uri_component(redirect_url())},
                       {QStringLiteral("display"), QStringLiteral("touch")},
                       {QStringLiteral("caption"), encoded(BroadcastInfo::title)},
                       {QStringLiteral("description"), encoded(BroadcastInfo::description)}});
    // Unlike link, caption and description, the picture is left out altogether when there is no
    // frame.
    if (BroadcastInfo::frame && !BroadcastInfo::frame->isEmpty())
        request.set(QStringLiteral("picture"), encoded(BroadcastInfo::frame));
    return request;
}

void FbApi::logout() {
    FbApi* self = inst();
    if (!self->_access_token.isEmpty()) {
        platform::FbClient::logout(nullptr, redirect_url());
        self->_access_token.clear();
    }
    // Cleared even without a token, so the flag never outlives a logout.
    self->_shared = false;
}

QString FbApi::access_token() {
    return inst()->_access_token;
}

void FbApi::set_access_token(const QString& token) {
    inst()->_access_token = token;
}

bool FbApi::shared() {
    return inst()->_shared;
}

void FbApi::set_shared(bool shared) {
    inst()->_shared = shared;
}

void FbApi::dispose() {
    // Checked first because logout() calls inst(), which would create an instance just to destroy
    // it.
    if (!instance())
        return;
    logout();
    instance().reset();
}

void FbApi::reset_for_tests() {
    // Drops the token and the flag without calling the Facebook client, unlike dispose().
    instance().reset();
}

} // namespace app
