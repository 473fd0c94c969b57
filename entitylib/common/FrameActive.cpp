/*
 * Reads a frame's address and number out of a JSON object and hands the record on as a shared
 * pointer or a QVariant.
 */
#include "FrameActive.h"

#include "entitylib/EntityField.h"
#include "entitylib/EntityStrings.h"

namespace entitylib::common {

FrameActive::FrameActive() : OrbelEntity(EntityStrings::ORBEL_FRAME_ACTIVE) {}

FrameActive& FrameActive::construct(const QJsonValue& object) {
    const QJsonObject o = entity_object(object);
    _url = EntityField::converted_text(o, QStringLiteral("url")).value_or(QString());
    _number = EntityField::converted_int(o, QStringLiteral("no"));
    return *this;
}

std::shared_ptr<OrbelEntity> FrameActive::parse_result(const QJsonValue& result) {
    OrbelEntity::parse_result(result);
    construct(result);
    // Needs the record to be owned by a shared_ptr already; one on the stack would make this
    // throw.
    return shared_from_this();
}

QVariant FrameActive::to_variant() {
    return shared_variant<FrameActive>();
}

} // namespace entitylib::common
