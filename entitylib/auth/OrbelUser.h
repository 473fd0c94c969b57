#pragma once

#include "entitylib/OrbelEntity.h"

#include <QMetaType>
#include <QString>
#include <memory>
#include <optional>

namespace entitylib::auth {

// A site member. Every field is converted from whatever the reply holds.
class OrbelUser : public OrbelEntity {
public:
    // What nick and login read when the reply has none.
    static inline const QString NO_USER_NAME = QStringLiteral("Несуществующий пользователь");

    OrbelUser();

    // From the user object itself (inside a broadcast).
    OrbelUser& construct(const QJsonValue& object) override;
    // From the result {"user": {...}}; the user member is required.
    std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) override;
    QVariant to_variant() override;

    bool is_guest() const { return _is_guest; }
    const std::optional<QString>& avatar_url() const { return _avatar_url; }
    const QString& nick() const { return _nick; }
    const QString& login() const { return _login; }

private:
    bool _is_guest = false;
    std::optional<QString> _avatar_url;
    QString _nick = NO_USER_NAME;
    QString _login = NO_USER_NAME;
};

using OrbelUserPtr = std::shared_ptr<OrbelUser>;

} // namespace entitylib::auth

Q_DECLARE_METATYPE(entitylib::auth::OrbelUserPtr)
