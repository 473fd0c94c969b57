#pragma once

#include "SocialPages.h"

#include <QList>
#include <QString>
#include <functional>

namespace devsite {

class Accounts;
struct Config;

// The stand-in Facebook, on the site's own port (the dialogs under both
// schemes, the Graph API over https as our client calls it):
//
//   GET  /dialog/oauth/?client_id&redirect_uri&response_type=token&scope&display
//                          the login form (login, password; allow, deny)
//   POST /dialog/oauth/    allow: redirect_uri#access_token=T&expires_in=0
//                          deny:  redirect_uri#error=access_denied&error_reason=user_denied
//   GET  /connect/login_success.html
//   POST /logout.php       access_token: the token is given up
//   POST /me/feed          link, message, access_token: {"id":"..."} or 400
//                          {"error":{"message","type":"OAuthException","code":190}}
//
// redirect_uri must be http(s)://127.0.0.1:PORT/connect/login_success.html (or localhost).
class FbPages {
public:
    static inline const QString DIALOG = QStringLiteral("fb.dialog.oauth");
    static inline const QString LOGIN_SUCCESS = QStringLiteral("fb.login_success");
    static inline const QString LOGOUT = QStringLiteral("fb.logout");
    static inline const QString FEED = QStringLiteral("fb.me.feed");

    // Posts go to posts, which outlives the pages.
    FbPages(const Config& config, Accounts& accounts, std::function<quint16()> port,
            QList<SocialPages::Post>& posts);

    static QString command_of(const QString& path);

    Reply answer(const QString& command, bool post, const SocialPages::Fields& fields);
    // 500 is HTTP 500; any other code is the page's own refusal: an error
    // redirect from the dialog, a Graph error from the feed.
    Reply failure(const QString& command, int code, const QString& message,
                  const SocialPages::Fields& fields);

private:
    Reply dialog(bool post, const SocialPages::Fields& f);
    Reply feed(bool post, const SocialPages::Fields& f);
    QUrl redirect_of(const SocialPages::Fields& f) const;

    const Config& _config;
    Accounts& _accounts;
    std::function<quint16()> _port;
    QList<SocialPages::Post>& _posts;
};

} // namespace devsite
