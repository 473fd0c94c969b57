/*
 * Reads a session id from a reply's result: the base class's parse_result() runs first, then the
 * sid member is read strictly and the record returns itself.
 */
#include "OrbelSid.h"

#include "entitylib/EntityField.h"
#include "entitylib/EntityStrings.h"

namespace entitylib::auth {

OrbelSid::OrbelSid() : OrbelEntity(EntityStrings::ORBEL_SID) {}

std::shared_ptr<OrbelEntity> OrbelSid::parse_result(const QJsonValue& result) {
    OrbelEntity::parse_result(result);
    _sid = EntityField::strict_text(result_object(result), QStringLiteral("sid"));
    return shared_from_this();
}

QVariant OrbelSid::to_variant() {
    return shared_variant<OrbelSid>();
}

} // namespace entitylib::auth
