#include "AuthRequestCreator.h"

#include "CmdStrings.h"
#include "api.h"
#include "auth/OrbelSid.h"
#include "auth/OrbelUser.h"

#include <QCryptographicHash>

namespace entitylib {

namespace {

OrbelRequestPtr run(const QString& method, const QJsonObject& params, std::shared_ptr<OrbelEntity> record) {
    auto request = std::make_shared<OrbelRequest>(method, params, api::REQUEST_TIMEOUT);
    request->run(std::move(record));
    return request;
}

} // namespace

OrbelRequestPtr AuthRequestCreator::get_sid() const {
    return run(CmdStrings::GET_SID, {}, std::make_shared<auth::OrbelSid>());
}

OrbelRequestPtr AuthRequestCreator::auth_user(const QString& login, const QString& password) const {
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    const QJsonObject params{
        {QStringLiteral("genAuthTicket"), false},
        {QStringLiteral("login"), login},
        {QStringLiteral("password"), digest},
    };
    return run(CmdStrings::AUTH_USER, params, std::make_shared<auth::OrbelUser>());
}

OrbelRequestPtr AuthRequestCreator::auth_vk_user(const QString& user_id, const QString& access_token) const {
    const QJsonObject params{
        {QStringLiteral("userId"), user_id},
        {QStringLiteral("accessToken"), access_token},
        {QStringLiteral("socialNetworkName"), QStringLiteral("vk")},
    };
    return run(CmdStrings::AUTH_SOCIAL_USER, params, std::make_shared<auth::OrbelUser>());
}

OrbelRequestPtr AuthRequestCreator::auth_fb_user(const QString& access_token) const {
    const QJsonObject params{
        {QStringLiteral("accessToken"), access_token},
        {QStringLiteral("socialNetworkName"), QStringLiteral("fb")},
    };
    return run(CmdStrings::AUTH_SOCIAL_USER, params, std::make_shared<auth::OrbelUser>());
}

} // namespace entitylib
