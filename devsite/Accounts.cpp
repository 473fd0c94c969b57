/*
 * Keeps the login state of the site in memory: sessions, the login each is bound to, and social
 * tokens granted at run time. A session starts with an empty login through open_session, and bind
 * fills the login in later. Each hash is paired with a queue holding its keys in order of
 * creation, and the queue decides which entry goes when the limit is passed. Fixed secrets come
 * from the configuration, and keys, password digests and configured tokens are compared through
 * same_secret.
 */
#include "Accounts.h"

#include "platform/Clock.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace devsite {

Accounts::Accounts(const Config& config) : _config(config) {}

// Id, day and password are joined without separators and hashed; the result is 32 lower-case hex
// digits. trust_key_valid compares them as they are, so a key in upper case is refused.
QString Accounts::trust_key(const QString& dev_id, const QString& dev_pass, const QDate& utc_day) {
    const QString text = dev_id + utc_day.toString(QStringLiteral("yyyy-MM-dd")) + dev_pass;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool Accounts::trust_key_valid(const QString& key) const {
    const QDate today = platform::Clock::now().date();
    return same_secret(key, trust_key(_config.dev_id, _config.dev_pass, today));
}

QString Accounts::open_session() {
    QString sid;
    do {
        sid = random_hex(16);
    } while (_sessions.contains(sid));
    _sessions.insert(sid, QString());
    _session_order.push_back(sid);
    // The oldest sessions expire first, so that callers cannot grow the table without bound.
    while (qsizetype(_session_order.size()) > MAX_SESSIONS) {
        // The new id is already at the back of the queue, so the 10001st session pushes out the
        // first one and never itself.
        _sessions.remove(_session_order.front());
        _session_order.pop_front();
    }
    return sid;
}

bool Accounts::has_session(const QString& sid) const {
    return !sid.isEmpty() && _sessions.contains(sid);
}

// An unknown id gives "" just like a session not yet logged in; call has_session first to tell
// them apart.
QString Accounts::session_user(const QString& sid) const {
    return _sessions.value(sid);
}

void Accounts::bind(const QString& sid, const QString& login) {
    // Inserting an expired id would bring it back without a place in _session_order, and it would
    // then never be evicted.
    if (_sessions.contains(sid))
        _sessions.insert(sid, login);
}

bool Accounts::password_matches(const UserConfig& user, const QString& md5_hex) const {
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(user.password.toUtf8(), QCryptographicHash::Md5).toHex());
    return same_secret(md5_hex.toLower(), expected);
}

QString Accounts::grant_social_token(const QString& network, const QString& login) {
    const UserConfig* user = _config.user(login);
    if (!user || (network != QLatin1String("vk") && network != QLatin1String("fb")))
        return QString();
    if (network == QLatin1String("vk") && user->vk_user_id.isEmpty())
        return QString();
    const QString token = random_hex(24);
    // Stores the configured login, since social_user compares it exactly with u.login.
    _granted.insert(token, Grant{network, user->login});
    _granted_order.push_back(token);
    while (qsizetype(_granted_order.size()) > MAX_GRANTED_TOKENS) {
        _granted.remove(_granted_order.front());
        _granted_order.pop_front();
    }
    return token;
}

void Accounts::revoke_social_token(const QString& network, const QString& token) {
    const auto it = _granted.find(token);
    if (it != _granted.end() && it->network == network)
        _granted.erase(it);
}

const UserConfig* Accounts::social_user(const QString& network, const QString& vk_user_id,
                                        const QString& token) const {
    if (token.isEmpty())
        return nullptr;
    const auto granted = _granted.constFind(token);
    if (network == QLatin1String("vk")) {
        for (const UserConfig& u : _config.users) {
            if (u.vk_user_id.isEmpty() || u.vk_user_id != vk_user_id)
                continue;
            if ((!u.vk_token.isEmpty() && same_secret(token, u.vk_token)) ||
                (granted != _granted.constEnd() && granted->network == network && granted->login == u.login))
                return &u;
            // The first member with this id decides; no later one is tried.
            return nullptr;
        }
        return nullptr;
    }
    if (network == QLatin1String("fb")) {
        if (granted != _granted.constEnd() && granted->network == network)
            return _config.user(granted->login);
        for (const UserConfig& u : _config.users) {
            if (!u.fb_token.isEmpty() && same_secret(token, u.fb_token))
                return &u;
        }
    }
    return nullptr;
}

bool Accounts::same_secret(const QString& a, const QString& b) {
    // Compares every character whatever the first difference, so that timing tells nothing.
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    // A length difference alone makes the result false: "ab" against "abc" starts at 1, and OR
    // never clears it.
    unsigned diff = x.size() == y.size() ? 0u : 1u;
    const qsizetype n = qMin(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i)
        diff |= unsigned(uchar(x[i]) ^ uchar(y[i]));
    return diff == 0;
}

// The text is twice as long as the byte count: 16 bytes give 32 digits.
QString Accounts::random_hex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator* rng = QRandomGenerator::system();
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(rng->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

} // namespace devsite
