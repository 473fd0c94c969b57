/*
 * Fills a user record from JSON by two routes. parse_result() takes the user member out of a
 * result and hands it to construct(), which an enclosing record calls directly with the user
 * object. Both routes therefore share the same conversions and defaults.
 */
#include "OrbelUser.h"

#include "entitylib/EntityField.h"
#include "entitylib/EntityStrings.h"

namespace entitylib::auth {

namespace {

// An absent text and an empty one end alike: a nick of "" reads as NO_USER_NAME.
QString name_or_default(const QJsonObject& o, const QString& member) {
    const QString text = EntityField::converted_text(o, member).value_or(QString());
    return text.isEmpty() ? OrbelUser::NO_USER_NAME : text;
}

} // namespace

OrbelUser::OrbelUser() : OrbelEntity(EntityStrings::ORBEL_USER) {}

OrbelUser& OrbelUser::construct(const QJsonValue& object) {
    const QJsonObject o = entity_object(object);
    _is_guest = EntityField::converted_bool(o, QStringLiteral("isGuest"));
    _avatar_url = EntityField::converted_text(o, QStringLiteral("avatar"));
    _nick = name_or_default(o, QStringLiteral("nick"));
    _login = name_or_default(o, QStringLiteral("login"));
    return *this;
}

std::shared_ptr<OrbelEntity> OrbelUser::parse_result(const QJsonValue& result) {
    OrbelEntity::parse_result(result);
    construct(result_object(result).value(QStringLiteral("user")));
    return shared_from_this();
}

QVariant OrbelUser::to_variant() {
    return shared_variant<OrbelUser>();
}

} // namespace entitylib::auth
