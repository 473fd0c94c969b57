#pragma once

#include "SocialPages.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>

namespace devsite {

class Accounts;
struct Config;

// The stand-in VK, on the site's own port under both schemes:
//
//   GET  /authorize?client_id&redirect_uri&response_type&scope&display
//                          the login form (login, password; allow, deny)
//   POST /authorize        deny: redirect_uri with error=access_denied
//                          allow: the first time, 302 to /grant_access?request=ID
//                          (allow, deny), then redirect_uri?code=C (code flow)
//                          or redirect_uri#access_token=T&expires_in=0&user_id=U
//   GET  /blank.html       the empty page the authorisation ends on
//   GET  /access_token?client_id&client_secret&code
//                          {"access_token","expires_in","user_id"}, or 401
//                          {"error":"invalid_client"|"invalid_grant",...}; a code serves once
//   GET  /logout           a page
//   GET|POST /method/wall.post?owner_id&message&attachments&access_token
//                          {"response":{"post_id":N}} or {"error":{"error_code":5,...}}
//
// redirect_uri must be http(s)://127.0.0.1:PORT/blank.html (or localhost).
// Tokens are minted through Accounts, so that the site's social login takes them.
class VkPages {
public:
    static inline const QString AUTHORIZE = QStringLiteral("vk.authorize");
    static inline const QString GRANT_ACCESS = QStringLiteral("vk.grant_access");
    static inline const QString BLANK = QStringLiteral("vk.blank");
    static inline const QString ACCESS_TOKEN = QStringLiteral("vk.access_token");
    static inline const QString LOGOUT = QStringLiteral("vk.logout");
    static inline const QString WALL_POST = QStringLiteral("vk.wall.post");

    // Posts go to posts, which outlives the pages.
    VkPages(const Config& config, Accounts& accounts, std::function<quint16()> port,
            QList<SocialPages::Post>& posts);

    // The command of a path, "" when the path is none of VK's.
    static QString command_of(const QString& path);

    Reply answer(const QString& command, bool post, const SocialPages::Fields& fields);
    // An ordered fault: 500 is HTTP 500; any other code is the page's own
    // refusal (an error redirect, a refused code, a method error), message
    // standing for the error's text when given.
    Reply failure(const QString& command, int code, const QString& message,
                  const SocialPages::Fields& fields);

private:
    struct Pending {
        QString login;
        QString redirect_uri;
        QString response_type;
    };
    struct Code {
        QString login;
    };

    Reply authorize(bool post, const SocialPages::Fields& f);
    Reply grant_access(bool post, const SocialPages::Fields& f);
    Reply access_token(const SocialPages::Fields& f);
    Reply wall_post(const SocialPages::Fields& f);
    Reply finish(const QString& login, const QUrl& redirect, bool token_flow);
    Reply error_redirect(const QUrl& redirect, bool token_flow, const QString& error);
    QUrl redirect_of(const SocialPages::Fields& f) const;
    QString login_form_error(const SocialPages::Fields& f) const;

    const Config& _config;
    Accounts& _accounts;
    std::function<quint16()> _port;
    QHash<QString, Pending> _pending; // grant-access requests by id
    std::deque<QString> _pending_order;
    QHash<QString, Code> _codes; // codes not yet exchanged
    std::deque<QString> _code_order;
    QSet<QString> _granted; // members who allowed the application once
    QList<SocialPages::Post>& _posts;
};

} // namespace devsite
