#include "OrbelUser.h"

#include "JsonField.h"

namespace app {

OrbelUser::OrbelUser(const std::optional<QJsonObject>& source) {
    if (!source)
        return;
    const QJsonValue user = source->value(QStringLiteral("user"));
    if (!user.isObject())
        return;
    const QJsonObject u = user.toObject();
    _is_guest = JsonField::boolean(u, QStringLiteral("isGuest"));
    _avatar = JsonField::text(u, QStringLiteral("avatar"));
    _nick = JsonField::text(u, QStringLiteral("nick"));
    _login = JsonField::text(u, QStringLiteral("login"));
    _ticket = JsonField::text(*source, QStringLiteral("authTicket"));
}

} // namespace app
