#pragma once

#include "entitylib/OrbelEntity.h"

#include <QMetaType>
#include <QString>
#include <memory>

namespace entitylib::auth {

// A new session id, from the result {"sid": text}.
class OrbelSid : public OrbelEntity {
public:
    OrbelSid();

    std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) override;
    QVariant to_variant() override;

    // Empty unless the reply held a text.
    const QString& sid() const { return _sid; }

private:
    QString _sid;
};

using OrbelSidPtr = std::shared_ptr<OrbelSid>;

} // namespace entitylib::auth

Q_DECLARE_METATYPE(entitylib::auth::OrbelSidPtr)
