/*
 * Copies the profile members out of the nested "user" object and the ticket from the level above
 * it.
 */
#include "OrbelUser.h"

#include "platform/Json.h"

namespace app {

OrbelUser::OrbelUser(const std::optional<QJsonObject>& source) {
    if (!source)
        return;
    const QJsonValue user = source->value(QStringLiteral("user"));
    if (!user.isObject())
        return;
    const QJsonObject u = user.toObject();
    _is_guest = platform::Json::boolean(u, QStringLiteral("isGuest"));
    _avatar = platform::Json::text(u, QStringLiteral("avatar"));
    _nick = platform::Json::text(u, QStringLiteral("nick"));
    _login = platform::Json::text(u, QStringLiteral("login"));
    // The ticket lies beside the user object, so the early returns above also drop a ticket that
    // comes without a user.
    _ticket = platform::Json::text(*source, QStringLiteral("authTicket"));
}

} // namespace app
