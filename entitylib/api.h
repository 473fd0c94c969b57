#pragma once

#include "AuthRequestCreator.h"
#include "BroadcastRequestCreator.h"

#include <QString>
#include <optional>

namespace entitylib {

// The library's configuration, written once at start-up before any request.
class api {
public:
    static constexpr int REQUEST_TIMEOUT = 30000; // ms, for every creator operation

    // The creators of the library's requests: api::broadcast().rubrics()->when(...).
    static const AuthRequestCreator& auth();
    static const BroadcastRequestCreator& broadcast();

    static void init(const QString& server, const QString& api_server, const QString& dev_id,
                     const QString& dev_pass, const QString& php_server);

    static const QString& server() { return _server; }
    static const QString& api_server() { return _api_server; }
    static const QString& dev_id() { return _dev_id; }
    static const QString& dev_pass() { return _dev_pass; }
    static const QString& php_server() { return _php_server; }

    // When set, the session id replaces the trust key in every JSON API request.
    static const std::optional<QString>& sid() { return _sid; }
    static void set_sid(std::optional<QString> sid) { _sid = std::move(sid); }

    // The day's trust key: MD5 (lowercase hex) of dev_id, the UTC date as
    // yyyy-MM-dd and dev_pass, computed anew on every read.
    static QString trust_key();

    // Back to the values before init (tests).
    static void reset_for_tests();

private:
    static inline QString _server = QStringLiteral("unknown server");
    static inline QString _api_server = QStringLiteral("invalid path");
    static inline QString _dev_id = QStringLiteral("invalid id");
    static inline QString _dev_pass = QStringLiteral("invalid pass");
    static inline QString _php_server = QStringLiteral("invalid path");
    static inline std::optional<QString> _sid;
};

} // namespace entitylib
