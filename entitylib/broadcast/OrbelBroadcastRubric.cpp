/*
 * Holds a rubric's id and name, given directly or read from JSON. construct() does the reading for
 * both JSON routes. Enclosing records call it with a nested object, while parse_result() calls it
 * after the base class's version.
 */
#include "OrbelBroadcastRubric.h"

#include "entitylib/EntityField.h"
#include "entitylib/EntityStrings.h"

namespace entitylib::broadcast {

OrbelBroadcastRubric::OrbelBroadcastRubric() : OrbelEntity(EntityStrings::ORBEL_BROADCAST_RUBRIC) {}

OrbelBroadcastRubric::OrbelBroadcastRubric(int id, QString rubric_name)
    : OrbelEntity(EntityStrings::ORBEL_BROADCAST_RUBRIC), _id(id), _rubric_name(std::move(rubric_name)) {}

OrbelBroadcastRubric& OrbelBroadcastRubric::construct(const QJsonValue& object) {
    const QJsonObject o = entity_object(object);
    _rubric_name = EntityField::strict_text(o, QStringLiteral("name"));
    _id = EntityField::strict_int(o, QStringLiteral("id"));
    return *this;
}

std::shared_ptr<OrbelEntity> OrbelBroadcastRubric::parse_result(const QJsonValue& result) {
    OrbelEntity::parse_result(result);
    // The result is itself the rubric object, so no member is unwrapped first.
    construct(result);
    return shared_from_this();
}

QVariant OrbelBroadcastRubric::to_variant() {
    return shared_variant<OrbelBroadcastRubric>();
}

} // namespace entitylib::broadcast
