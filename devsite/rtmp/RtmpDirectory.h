#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace devsite {

// What the RTMP side needs to know of a broadcast.
struct RtmpBroadcast {
    int id = 0;
    QString owner; // the owner's login as configured
    QString title;
    QString description;
    QString rubric_name;
    int visible = 0;
    int state = 3;
};

// The site's answers that the RTMP applications ask for, so that they hold no
// reference into the site's tables.
struct RtmpDirectory {
    // The broadcast whose stream name the address endpoint handed out; 0 for any other name.
    std::function<int(const QString& stream_name)> stream_broadcast;
    // The login of a session the API issued and logged in; "" for anything else.
    std::function<QString(const QString& sid)> session_login;
    std::function<std::optional<RtmpBroadcast>(int id)> broadcast;
    // The member's display name and login as configured; the login itself when unknown.
    std::function<QString(const QString& login)> nick;
    std::function<QString(const QString& login)> login_form;
};

} // namespace devsite
