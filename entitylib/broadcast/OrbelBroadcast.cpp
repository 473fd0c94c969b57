/*
 * Builds one broadcast from its JSON object, with nested records for rubric, frame and user.
 * construct() first builds those three as locals, each from its own member, and then moves them in
 * while it reads the plain fields. Some plain fields are read strictly and others converted, so
 * the choice of reader is part of each field's rule.
 */
#include "OrbelBroadcast.h"

#include "entitylib/EntityField.h"
#include "entitylib/EntityStrings.h"

namespace entitylib::broadcast {

OrbelBroadcast::OrbelBroadcast() : OrbelEntity(EntityStrings::ORBEL_BROADCAST) {}

OrbelBroadcast& OrbelBroadcast::construct(const QJsonValue& object) {
    const QJsonObject o = entity_object(object);
    // The required parts first, so that a rejected element leaves the record as it was.
    auto rubric = std::make_shared<OrbelBroadcastRubric>();
    rubric->construct(o.value(QStringLiteral("rubric")));
    auto frame = std::make_shared<common::FrameActive>();
    frame->construct(o.value(QStringLiteral("frameActive")));
    auto user = std::make_shared<auth::OrbelUser>();
    user->construct(o.value(QStringLiteral("user")));

    // Members are written only from here on; a further required record belongs above this line,
    // built as a local like the others.
    _id = EntityField::strict_int(o, QStringLiteral("id"));
    _rubric = std::move(rubric);
    _page = EntityField::strict_text(o, QStringLiteral("url"));
    _ticket = EntityField::strict_text(o, QStringLiteral("viewTicket"));
    _visible = EntityField::strict_bool(o, QStringLiteral("visible"));
    _has_pass = EntityField::strict_bool(o, QStringLiteral("hasPassword"));
    _frame = std::move(frame);
    _state = EntityField::strict_int(o, QStringLiteral("state"));
    _user = std::move(user);
    _view_count = EntityField::strict_int(o, QStringLiteral("viewCount"));
    // An absent title becomes an empty one, so readers cannot tell the two apart.
    _title = EntityField::converted_text(o, QStringLiteral("title")).value_or(QString());
    _play_status = EntityField::converted_int(o, QStringLiteral("playStatus"));
    _length_s = EntityField::converted_int(o, QStringLiteral("lengthSeconds"));
    _description = EntityField::converted_text(o, QStringLiteral("description")).value_or(QString());
    return *this;
}

QVariant OrbelBroadcast::to_variant() {
    return shared_variant<OrbelBroadcast>();
}

} // namespace entitylib::broadcast
