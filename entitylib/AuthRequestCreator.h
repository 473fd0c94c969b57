#pragma once

#include "OrbelRequest.h"

#include <QString>

namespace entitylib {

// The authentication requests, each built with api::REQUEST_TIMEOUT and
// already running. Success values: auth::OrbelSidPtr for get_sid,
// auth::OrbelUserPtr for the others; error values: OrbelErrorPtr.
class AuthRequestCreator {
public:
    OrbelRequestPtr get_sid() const;
    // Sends the password's MD5 digest, never the password.
    OrbelRequestPtr auth_user(const QString& login, const QString& password) const;
    OrbelRequestPtr auth_vk_user(const QString& user_id, const QString& access_token) const;
    OrbelRequestPtr auth_fb_user(const QString& access_token) const;
};

} // namespace entitylib
