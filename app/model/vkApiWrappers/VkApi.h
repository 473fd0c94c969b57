#pragma once

#include "vkRequest.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace app {

class IWebHost;

// What the application knows of the user's VK account during a run, and the
// addresses of VK's pages and methods. Nothing of it is stored on the device.
//
// The pages where the member types a password (authorisation) or ends the
// session (logout) are asked for over https; the redirect and grant-access
// pages are recognised under both schemes, as VK may send either.
class VkApi {
public:
    // Use the static operations; the constructor fails for anyone but the class.
    explicit VkApi(const void* token);

    static QString client_id();   // the VK application id (a setting)
    static QString private_key(); // the client secret (a setting), only for the exchange
    static QString login_url();
    static QString token_url();
    static QString redirect_url();
    static QString logout_url();
    static QString share_url();
    static QString share_url_secure();
    static QStringList redirect_pages();
    static QStringList grant_access_pages();

    static bool is_redirect(const QString& url);
    static bool is_error(const QString& url);

    // Response type "code" for "code", "token" for anything else.
    static vkRequest create_login_request(const QString& response_type = QStringLiteral("code"));
    static vkRequest create_token_request(const QString& code);
    static vkRequest create_share_request();

    // Forgets the token (loading VK's logout page into the held browser when
    // that has a web view) and the shared flag; the user id stays.
    static void logout();

    static QString access_token();
    static void set_access_token(const QString& token);
    static QString user_id();
    static void set_user_id(const QString& id);
    static bool shared();
    static void set_shared(bool shared);
    static IWebHost* browser();
    static void set_browser(IWebHost* browser);

    // At exit: a client that has been used logs out and goes.
    static void dispose();
    static void reset_for_tests();

private:
    static VkApi* inst();

    QString _access_token;
    QString _user_id;
    bool _shared = false;
    IWebHost* _browser = nullptr;
};

} // namespace app
