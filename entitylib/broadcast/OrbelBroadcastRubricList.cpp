/*
 * Turns the rubrics array of a result into records in the reply's order, each built by its own
 * construct(), and returns itself once the list is in place.
 */
#include "OrbelBroadcastRubricList.h"

#include "entitylib/EntityStrings.h"

#include <QJsonArray>

namespace entitylib::broadcast {

OrbelBroadcastRubricList::OrbelBroadcastRubricList()
    : OrbelEntity(EntityStrings::ORBEL_BROADCAST_RUBRIC_LIST) {}

std::shared_ptr<OrbelEntity> OrbelBroadcastRubricList::parse_result(const QJsonValue& result) {
    OrbelEntity::parse_result(result);
    const QJsonValue rubrics = result_object(result).value(QStringLiteral("rubrics"));
    // {"rubrics": null} is rejected here instead of passing for an empty list, while {"rubrics":
    // []} is accepted.
    if (!rubrics.isArray())
        fail_result();
    QList<OrbelBroadcastRubricPtr> list;
    const QJsonArray array = rubrics.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto rubric = std::make_shared<OrbelBroadcastRubric>();
        rubric->construct(element);
        list.append(std::move(rubric));
    }
    // Filled only when the whole reply is accepted.
    _list = std::move(list);
    return shared_from_this();
}

QVariant OrbelBroadcastRubricList::to_variant() {
    return shared_variant<OrbelBroadcastRubricList>();
}

} // namespace entitylib::broadcast
