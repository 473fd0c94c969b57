#pragma once

#include "entitylib/OrbelEntity.h"

#include <QMetaType>
#include <QString>
#include <memory>

namespace entitylib::broadcast {

// A category of broadcasts on the site; the rubric type of the whole application.
class OrbelBroadcastRubric : public OrbelEntity {
public:
    OrbelBroadcastRubric();
    // A rubric known by its fields, for callers that learn it from elsewhere.
    OrbelBroadcastRubric(int id, QString rubric_name);

    // From {"id": whole number, "name": text}, both read strictly.
    OrbelBroadcastRubric& construct(const QJsonValue& object) override;
    std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) override;
    QVariant to_variant() override;

    int id() const { return _id; }
    const QString& rubric_name() const { return _rubric_name; }

private:
    int _id = 0;
    QString _rubric_name;
};

using OrbelBroadcastRubricPtr = std::shared_ptr<OrbelBroadcastRubric>;

} // namespace entitylib::broadcast

Q_DECLARE_METATYPE(entitylib::broadcast::OrbelBroadcastRubricPtr)
