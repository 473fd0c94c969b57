#pragma once

#include <QString>
#include <optional>

namespace platform {

// The Facebook session that survives between runs: one access token per
// application id, kept in the credential store and nowhere else.
class FbSession {
public:
    static inline const QString SERVICE = QStringLiteral("orbel-broadcast-facebook");

    static std::optional<QString> load(const QString& app_id);
    static bool save(const QString& app_id, const QString& access_token);
    static void forget(const QString& app_id);
};

} // namespace platform
