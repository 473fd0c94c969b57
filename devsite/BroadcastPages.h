#pragma once

#include "Accounts.h"
#include "Broadcasts.h"
#include "Config.h"
#include "RequestBody.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUrlQuery>
#include <functional>

namespace devsite {

// The broadcast endpoints outside the JSON API: the public list and the
// address of a broadcast's media and chat. Neither has the API's envelope.
class BroadcastPages {
public:
    BroadcastPages(const Config& config, Accounts& accounts, Broadcasts& broadcasts,
                   std::function<QString()> host, std::function<quint16()> rtmp_port);

    // The list record itself, or a top-level code and message.
    QJsonObject list(const QUrlQuery& query) const;
    // The owner's publish point and chat room, or false: the endpoint has no
    // error object, and an absent value is what its clients read as a failure.
    QJsonValue view_url(const RequestBody::Fields& fields) const;

private:
    const Config& _config;
    Accounts& _accounts;
    Broadcasts& _broadcasts;
    std::function<QString()> _host;
    std::function<quint16()> _rtmp_port;
};

} // namespace devsite
