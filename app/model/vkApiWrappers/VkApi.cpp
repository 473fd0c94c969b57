/*
 * Holds the VK session of a run in one object made on first use, and builds the addresses and
 * requests around it. Addresses are put together from Settings at each call, so no host is cached
 * here. create_login_request() begins the sequence, is_redirect() and is_error() sort page
 * addresses, and the token and user id set afterwards feed create_share_request(). The browser is
 * a borrowed pointer that logout() uses.
 */
#include "VkApi.h"

#include "IWebHost.h"
#include "Settings.h"
#include "model/BroadcastInfo.h"

#include "platform/IllegalOperationError.h"
#include "platform/fb/WebPage.h"

#include <QUrl>

namespace app {

namespace {
// Its address is the key, not its value: the name is local to this file, so code elsewhere cannot
// pass it to the constructor.
const char TOKEN = 0;

std::unique_ptr<VkApi>& instance() {
    static std::unique_ptr<VkApi> ptr;
    return ptr;
}

// Goes scheme by scheme, then host by host: two schemes and three hosts give six pages. An empty
// host setting is skipped, as it would give a prefix without a host.
QStringList pages_on(const QStringList& schemes, const QStringList& hosts, const QString& path) {
    QStringList out;
    for (const QString& scheme : schemes)
        for (const QString& host : hosts)
            if (!host.isEmpty())
                out.append(scheme + QStringLiteral("://") + host + path);
    return out;
}

bool begins_with_one(const QString& url, const QStringList& prefixes) {
    for (const QString& p : prefixes)
        if (url.startsWith(p))
            return true;
    return false;
}
} // namespace

// Public because make_unique has to call it; the key pointer does the work that private access
// would.
VkApi::VkApi(const void* token) {
    if (token != &TOKEN)
        throw platform::IllegalOperationError(
            QStringLiteral("VkApi:: can't be constructed outside the class"));
}

VkApi* VkApi::inst() {
    if (!instance())
        instance() = std::make_unique<VkApi>(&TOKEN);
    return instance().get();
}

QString VkApi::client_id() {
    return Settings::vk_app_id();
}

QString VkApi::private_key() {
    return Settings::vk_client_secret();
}

QString VkApi::login_url() {
    return QStringLiteral("https://") + Settings::vk_oauth_host() + QStringLiteral("/authorize");
}

QString VkApi::token_url() {
    return QStringLiteral("https://") + Settings::vk_oauth_host() + QStringLiteral("/access_token");
}

// redirect_pages() builds this same address from the same host setting and path; change both
// together, or is_redirect() misses the page that the login asks VK to return to.
QString VkApi::redirect_url() {
    return QStringLiteral("http://") + Settings::vk_oauth_host() + QStringLiteral("/blank.html");
}

QString VkApi::logout_url() {
    return QStringLiteral("https://") + Settings::vk_oauth_host() + QStringLiteral("/logout");
}

QString VkApi::share_url() {
    return QStringLiteral("https://") + Settings::vk_api_host() + QStringLiteral("/method/wall.post");
}

QString VkApi::share_url_secure() {
    return share_url();
}

QStringList VkApi::redirect_pages() {
    return pages_on({QStringLiteral("http"), QStringLiteral("https")},
                    {Settings::vk_api_host(), Settings::vk_api_former_host(), Settings::vk_oauth_host()},
                    QStringLiteral("/blank.html"));
}

QStringList VkApi::grant_access_pages() {
    const QStringList hosts{Settings::vk_oauth_host(), Settings::vk_oauth_former_host()};
    const QString path = QStringLiteral("/grant_access");
    // The https pages stand twice, as VK's own list has them.
    return pages_on({QStringLiteral("http")}, hosts, path) +
           pages_on({QStringLiteral("https")}, hosts, path) +
           pages_on({QStringLiteral("https")}, hosts, path);
}

bool VkApi::is_redirect(const QString& url) {
    return begins_with_one(url, redirect_pages());
}

bool VkApi::is_error(const QString& url) {
    return begins_with_one(url, grant_access_pages());
}

// vkRequest joins values as they are, so the redirect address is encoded here, its ":" and "/"
// becoming %3A and %2F.
vkRequest VkApi::create_login_request(const QString& response_type) {
    return vkRequest(
        login_url(),
        {{QStringLiteral("client_id"), client_id()},
         {QStringLiteral("scope"), QStringLiteral("wall, offline")},
         {QStringLiteral("redirect_uri"), vkRequest::encode_uri_component(redirect_url())},
         {QStringLiteral("display"), QStringLiteral("touch")},
         {QStringLiteral("response_type"),
          response_type == QLatin1String("code") ? QStringLiteral("code") : QStringLiteral("token")}});
}

vkRequest VkApi::create_token_request(const QString& code) {
    return vkRequest(token_url(), {{QStringLiteral("client_id"), client_id()},
                                   {QStringLiteral("client_secret"), private_key()},
                                   {QStringLiteral("code"), code}});
}

// Reads the token, user id and broadcast at the moment of the call; while no login has set them,
// the owner and token go out empty. A missing title or link is sent as an empty value.
vkRequest VkApi::create_share_request() {
    return vkRequest(share_url_secure(),
                     {{QStringLiteral("owner_id"), user_id()},
                      {QStringLiteral("message"),
                       vkRequest::encode_uri_component(BroadcastInfo::title.value_or(QString()))},
                      {QStringLiteral("attachments"),
                       vkRequest::encode_uri_component(BroadcastInfo::link.value_or(QString()))},
                      {QStringLiteral("access_token"), access_token()}});
}

void VkApi::logout() {
    VkApi* self = inst();
    // The logout page is loaded only when a token is held, and the token is cleared even when
    // there is no web view to load it.
    if (!self->_access_token.isEmpty()) {
        platform::WebPage* page = self->_browser ? self->_browser->loader() : nullptr;
        if (page)
            page->load(QUrl(vkRequest(logout_url()).to_string()));
        self->_access_token.clear();
    }
    self->_shared = false;
}

QString VkApi::access_token() {
    return inst()->_access_token;
}

void VkApi::set_access_token(const QString& token) {
    inst()->_access_token = token;
}

QString VkApi::user_id() {
    return inst()->_user_id;
}

void VkApi::set_user_id(const QString& id) {
    inst()->_user_id = id;
}

bool VkApi::shared() {
    return inst()->_shared;
}

void VkApi::set_shared(bool shared) {
    inst()->_shared = shared;
}

IWebHost* VkApi::browser() {
    return inst()->_browser;
}

// Not owned: a host must be replaced or set to null here before it is destroyed, because logout()
// calls loader() on it.
void VkApi::set_browser(IWebHost* browser) {
    inst()->_browser = browser;
}

void VkApi::dispose() {
    // Tested first because logout() goes through inst(), which would create an object just to
    // destroy it.
    if (!instance())
        return;
    logout();
    instance().reset();
}

void VkApi::reset_for_tests() {
    // Unlike dispose(), this drops the state without loading the logout page.
    instance().reset();
}

} // namespace app
