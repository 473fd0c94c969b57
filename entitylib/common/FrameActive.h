#pragma once

#include "entitylib/OrbelEntity.h"

#include <QMetaType>
#include <QString>
#include <memory>

namespace entitylib::common {

// A broadcast's current still frame: {"url": .., "no": ..}, both converted.
class FrameActive : public OrbelEntity {
public:
    FrameActive();

    FrameActive& construct(const QJsonValue& object) override;
    std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) override;
    QVariant to_variant() override;

    // Empty when the member is missing or null.
    const QString& url() const { return _url; }
    int number() const { return _number; }

private:
    QString _url;
    int _number = 0;
};

using FrameActivePtr = std::shared_ptr<FrameActive>;

} // namespace entitylib::common

Q_DECLARE_METATYPE(entitylib::common::FrameActivePtr)
