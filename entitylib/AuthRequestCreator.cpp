/*
 * Builds the sign-in requests and hands them back already running. Each method packs its arguments
 * into a JSON object, picks the API method name and supplies an empty record for
 * OrbelRequest::start() to fill from the reply. The session id or trust key is not set here:
 * OrbelRequest adds it to the parameters when it is constructed.
 */
#include "AuthRequestCreator.h"

#include "CmdStrings.h"
#include "api.h"
#include "auth/OrbelSid.h"
#include "auth/OrbelUser.h"

#include <QCryptographicHash>

namespace entitylib {

OrbelRequestPtr AuthRequestCreator::get_sid() const {
    return OrbelRequest::start(CmdStrings::GET_SID, {}, std::make_shared<auth::OrbelSid>());
}

OrbelRequestPtr AuthRequestCreator::auth_user(const QString& login, const QString& password) const {
    // The digest is taken over the UTF-8 bytes and sent as 32 lower-case hex digits, so another
    // text encoding would change it for non-ASCII passwords.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    const QJsonObject params{
        {QStringLiteral("genAuthTicket"), false},
        {QStringLiteral("login"), login},
        {QStringLiteral("password"), digest},
    };
    return OrbelRequest::start(CmdStrings::AUTH_USER, params, std::make_shared<auth::OrbelUser>());
}

// Shares its API method with auth_fb_user; socialNetworkName tells the two apart, and only this
// one sends a user id.
OrbelRequestPtr AuthRequestCreator::auth_vk_user(const QString& user_id, const QString& access_token) const {
    const QJsonObject params{
        {QStringLiteral("userId"), user_id},
        {QStringLiteral("accessToken"), access_token},
        {QStringLiteral("socialNetworkName"), QStringLiteral("vk")},
    };
    return OrbelRequest::start(CmdStrings::AUTH_SOCIAL_USER, params, std::make_shared<auth::OrbelUser>());
}

OrbelRequestPtr AuthRequestCreator::auth_fb_user(const QString& access_token) const {
    const QJsonObject params{
        {QStringLiteral("accessToken"), access_token},
        {QStringLiteral("socialNetworkName"), QStringLiteral("fb")},
    };
    return OrbelRequest::start(CmdStrings::AUTH_SOCIAL_USER, params, std::make_shared<auth::OrbelUser>());
}

} // namespace entitylib
