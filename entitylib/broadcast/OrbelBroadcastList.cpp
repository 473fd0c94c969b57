/*
 * Turns the broadcasts array of a result into records, handing each element to a new
 * OrbelBroadcast.
 */
#include "OrbelBroadcastList.h"

#include "entitylib/EntityStrings.h"

#include <QJsonArray>

namespace entitylib::broadcast {

OrbelBroadcastList::OrbelBroadcastList() : OrbelEntity(EntityStrings::ORBEL_BROADCAST_LIST) {}

std::shared_ptr<OrbelEntity> OrbelBroadcastList::parse_result(const QJsonValue& result) {
    OrbelEntity::parse_result(result);
    const QJsonValue broadcasts = result_object(result).value(QStringLiteral("broadcasts"));
    // Checked first because toArray() would turn a missing member into an empty array; a real []
    // passes and gives an empty list.
    if (!broadcasts.isArray())
        fail_result();
    QList<OrbelBroadcastPtr> list;
    const QJsonArray array = broadcasts.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto broadcast = std::make_shared<OrbelBroadcast>();
        broadcast->construct(element);
        list.append(std::move(broadcast));
    }
    // Moved in last, so one rejected element leaves the earlier list in place.
    _list = std::move(list);
    return shared_from_this();
}

QVariant OrbelBroadcastList::to_variant() {
    return shared_variant<OrbelBroadcastList>();
}

} // namespace entitylib::broadcast
