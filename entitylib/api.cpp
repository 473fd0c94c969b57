/*
 * Keeps the library's settings in static strings and derives the day's key from them. Until init()
 * has run they hold placeholder texts, which would end up in addresses and keys. init() leaves the
 * session id as it is, while reset_for_tests() clears it too.
 */
#include "api.h"

#include "platform/Clock.h"

#include <QCryptographicHash>

namespace entitylib {

void api::init(const QString& server, const QString& api_server, const QString& dev_id,
               const QString& dev_pass, const QString& php_server) {
    _server = server;
    _api_server = api_server;
    _dev_id = dev_id;
    _dev_pass = dev_pass;
    _php_server = php_server;
}

const AuthRequestCreator& api::auth() {
    static const AuthRequestCreator creator;
    return creator;
}

const BroadcastRequestCreator& api::broadcast() {
    static const BroadcastRequestCreator creator;
    return creator;
}

QString api::trust_key() {
    const QString day = platform::Clock::now().date().toString(QStringLiteral("yyyy-MM-dd"));
    // Joined in this order without separators; another order or date format would give a different
    // key.
    const QByteArray input = (_dev_id + day + _dev_pass).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Md5).toHex());
}

void api::reset_for_tests() {
    _server = QStringLiteral("unknown server");
    _api_server = QStringLiteral("invalid path");
    _dev_id = QStringLiteral("invalid id");
    _dev_pass = QStringLiteral("invalid pass");
    _php_server = QStringLiteral("invalid path");
    _sid.reset();
}

} // namespace entitylib
