#pragma once

#include "Config.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <deque>

namespace devsite {

// Who may call: the daily trust key, the session ids handed out and the
// member each is logged in as, and the social tokens the site accepts.
class Accounts {
public:
    static constexpr qsizetype MAX_SESSIONS = 10000;
    static constexpr qsizetype MAX_GRANTED_TOKENS = 10000;

    explicit Accounts(const Config& config);

    static QString trust_key(const QString& dev_id, const QString& dev_pass, const QDate& utc_day);
    // Only the key of the current UTC day opens the API.
    bool trust_key_valid(const QString& key) const;

    QString open_session();
    bool has_session(const QString& sid) const;
    QString session_user(const QString& sid) const; // "" while not logged in
    void bind(const QString& sid, const QString& login);

    // The member, when the login names one and the digest is the MD5 of its password.
    const UserConfig* user(const QString& login) const { return _config.user(login); }
    bool password_matches(const UserConfig& user, const QString& md5_hex) const;

    // A fresh token for the stand-in network pages to hand out; "" for an
    // unknown network ("vk", "fb") or login.
    QString grant_social_token(const QString& network, const QString& login);
    // A granted token of that network is taken back (a logout); others stay.
    void revoke_social_token(const QString& network, const QString& token);
    // The member a token stands for: for "vk" the token must belong to the
    // member linked to vk_user_id; for "fb" the token alone names the member.
    const UserConfig* social_user(const QString& network, const QString& vk_user_id,
                                  const QString& token) const;

    static bool same_secret(const QString& a, const QString& b);
    static QString random_hex(int bytes);

private:
    const Config& _config;
    QHash<QString, QString> _sessions; // sid -> login, "" before the login
    std::deque<QString> _session_order;
    struct Grant {
        QString network;
        QString login;
    };
    QHash<QString, Grant> _granted;
    std::deque<QString> _granted_order;
};

} // namespace devsite
