#pragma once

#include "OrbelBroadcast.h"

#include <QList>
#include <QMetaType>
#include <memory>

namespace entitylib::broadcast {

// Broadcasts in the reply's order, from {"broadcasts": [...]}.
class OrbelBroadcastList : public OrbelEntity {
public:
    OrbelBroadcastList();

    // Rejects a result without a broadcasts array, or with any element the
    // broadcast record rejects.
    std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) override;
    QVariant to_variant() override;

    const QList<OrbelBroadcastPtr>& list() const { return _list; }

private:
    QList<OrbelBroadcastPtr> _list;
};

using OrbelBroadcastListPtr = std::shared_ptr<OrbelBroadcastList>;

} // namespace entitylib::broadcast

Q_DECLARE_METATYPE(entitylib::broadcast::OrbelBroadcastListPtr)
