/*
 * Builds the broadcast requests and starts them before returning them. Most are JSON calls through
 * OrbelRequest::start(), which fixes the time-out and runs the request. The public listing and the
 * view-url request have classes of their own, so their methods construct the object, call run()
 * with an empty record and return it. That record decides how the reply is parsed.
 */
#include "BroadcastRequestCreator.h"

#include "CmdStrings.h"
#include "api.h"
#include "broadcast/BroadcastViewUrlResponse.h"
#include "broadcast/OrbelBroadcastList.h"
#include "broadcast/OrbelBroadcastRubricList.h"

#include <QJsonArray>

namespace entitylib {

OrbelRequestPtr BroadcastRequestCreator::get_detailes(const QList<int>& broadcast_ids) const {
    // The ids keep the caller's order and duplicates, and an empty list is still sent, as an empty
    // array.
    QJsonArray ids;
    for (int id : broadcast_ids)
        ids.append(id);
    return OrbelRequest::start(CmdStrings::BROADCAST_GET_DETAILES, {{QStringLiteral("broadcastIds"), ids}},
               std::make_shared<broadcast::OrbelBroadcastList>());
}

OrbelCachedRequestPtr BroadcastRequestCreator::list(int from, int max_count, int rubric_id,
                                                    const QString& gender) const {
    QJsonObject params{
        {QStringLiteral("from"), from},     {QStringLiteral("maxCount"), max_count},
        {QStringLiteral("gender"), gender}, {QStringLiteral("sort"), QStringLiteral("rating")},
        {QStringLiteral("showErotic"), 1},
    };
    // Rubric 0 is a real filter and is sent; -1 and below leave the parameter out. For from 0,
    // max_count 20 and the default gender the query is
    // from=0&gender=allauthors&maxCount=20&showErotic=1&sort=rating, because QJsonObject iterates
    // in key order.
    if (rubric_id > NO_RUBRIC)
        params.insert(QStringLiteral("rubricId"), rubric_id);
    // Made by hand because start() would build a plain OrbelRequest, which posts an envelope to
    // the API server instead of a GET to this address.
    auto request = std::make_shared<OrbelCachedRequest>(
        QStringLiteral("http://") + api::php_server() + QStringLiteral("/broadcast/json/list/"),
        CmdStrings::BROADCAST_LIST, params, api::REQUEST_TIMEOUT);
    request->run(std::make_shared<broadcast::OrbelBroadcastList>());
    return request;
}

OrbelRequestPtr BroadcastRequestCreator::list_by_user(const QString& login, int from, int max_count) const {
    const QJsonObject params{
        {QStringLiteral("login"), login},
        {QStringLiteral("from"), from},
        {QStringLiteral("maxCount"), max_count},
    };
    return OrbelRequest::start(CmdStrings::BROADCAST_LIST_BY_USER, params, std::make_shared<broadcast::OrbelBroadcastList>());
}

OrbelRequestPtr BroadcastRequestCreator::rubrics() const {
    return OrbelRequest::start(CmdStrings::BROADCAST_RUBRIC_LIST, {},
               std::make_shared<broadcast::OrbelBroadcastRubricList>());
}

broadcast::BroadcastViewUrlRequestPtr
BroadcastRequestCreator::content_and_adv(const QString& ticket, const QString& sid,
                                         const std::optional<QString>& webcam_name) const {
    auto request =
        std::make_shared<broadcast::BroadcastViewUrlRequest>(ticket, sid, webcam_name, api::REQUEST_TIMEOUT);
    request->run(std::make_shared<broadcast::BroadcastViewUrlResponse>());
    return request;
}

} // namespace entitylib
