#pragma once

#include "OrbelBroadcastRubric.h"

#include <QList>
#include <QMetaType>
#include <memory>

namespace entitylib::broadcast {

// The site's rubrics in the site's order, from {"rubrics": [...]}.
class OrbelBroadcastRubricList : public OrbelEntity {
public:
    OrbelBroadcastRubricList();

    // Rejects a result without a rubrics array or with an element that is not an object.
    std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) override;
    QVariant to_variant() override;

    const QList<OrbelBroadcastRubricPtr>& list() const { return _list; }

private:
    QList<OrbelBroadcastRubricPtr> _list;
};

using OrbelBroadcastRubricListPtr = std::shared_ptr<OrbelBroadcastRubricList>;

} // namespace entitylib::broadcast

Q_DECLARE_METATYPE(entitylib::broadcast::OrbelBroadcastRubricListPtr)
