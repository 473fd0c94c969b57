/*
 * Answers two requests about broadcasts: the public list, filtered, sorted and cut to a page, and
 * the publish and chat addresses of a single broadcast. Both read Broadcasts and Config afresh on
 * each call and keep no state between calls. list reports errors as a JSON object, while view_url
 * answers a bare false whatever the reason.
 */
#include "BroadcastPages.h"

#include "ApiCommands.h"
#include "DetailsRules.h"
#include "SiteError.h"

#include <QJsonArray>
#include <algorithm>

namespace devsite {

BroadcastPages::BroadcastPages(const Config& config, Accounts& accounts, Broadcasts& broadcasts,
                               std::function<QString()> host, std::function<quint16()> rtmp_port)
    : _config(config), _accounts(accounts), _broadcasts(broadcasts), _host(std::move(host)),
      _rtmp_port(std::move(rtmp_port)) {}

QJsonObject BroadcastPages::list(const QUrlQuery& query) const {
    // A missing key gives the fallback, but a key with an empty or non-digit value gives nullopt,
    // which ends in BAD_REQUEST. whole_number takes no sign in strings, so "rubricId=-1" is
    // refused and -1 can come only from the fallback.
    auto number = [&query](const char* key, qint64 fallback) -> std::optional<qint64> {
        if (!query.hasQueryItem(QLatin1String(key)))
            return fallback;
        return DetailsRules::whole_number(query.queryItemValue(QLatin1String(key)));
    };
    const auto from = number("from", 0);
    const auto count = number("maxCount", 10);
    const auto rubric = number("rubricId", -1);
    if (!from || !count || !rubric)
        return SiteError::of(SiteError::BAD_REQUEST).to_json();
    // The clamp comes before the cast to int, as a 15-digit number would not fit: 5000000000 is
    // looked up as 1073741824, not as a wrapped id that might exist.
    if (*rubric != -1 && !_config.rubric(int(std::clamp<qint64>(*rubric, 0, 1 << 30))))
        return SiteError::of(SiteError::RUBRIC_NOT_EXISTS).to_json();

    // Only what everyone may watch, most watched first.
    QList<const Broadcast*> shown;
    for (const Broadcast* b : _broadcasts.all()) {
        if (b->visible == 0 && (b->state == 2 || b->state == 3) && (*rubric == -1 || b->rubric_id == *rubric))
            shown.append(b);
    }
    // Stable, so broadcasts with equal view counts keep the id order in which all() gives them.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Broadcast* a, const Broadcast* b) { return a->view_count > b->view_count; });
    QJsonArray list;
    // With 25 shown, from=20 and maxCount=10, end is min(25, 30) = 25 and five are listed; a from
    // past the end lists none. total still counts all matches, not just this page.
    const qint64 end =
        qMin<qint64>(shown.size(), *from + std::clamp<qint64>(*count, 0, ApiCommands::MAX_LIST_COUNT));
    for (qint64 i = qMax<qint64>(*from, 0); i < end; ++i)
        list.append(_broadcasts.to_json(*shown[i], _host()));
    return {{QStringLiteral("broadcasts"), list}, {QStringLiteral("total"), shown.size()}};
}

QJsonValue BroadcastPages::view_url(const RequestBody::Fields& fields) const {
    const QString sid = RequestBody::field(fields, QStringLiteral("sid"));
    // An unknown session gives an empty login, which the check below refuses before owners are
    // compared.
    const QString login = _accounts.has_session(sid) ? _accounts.session_user(sid) : QString();
    const Broadcast* b = _broadcasts.by_ticket(RequestBody::field(fields, QStringLiteral("ticket")));
    // The reply names the stream to publish under: only the owner's session may learn it.
    if (login.isEmpty() || !b || b->owner.toCaseFolded() != login.toCaseFolded())
        return false;
    const UserConfig* owner = _config.user(b->owner);
    const RubricConfig* rubric = _config.rubric(b->rubric_id);
    // The port is asked for at each call, since a configured rtmp_port of 0 means any free port.
    const QString rtmp = QStringLiteral("rtmp://127.0.0.1:%1").arg(_rtmp_port());
    const QString media = _config.media_server.isEmpty() ? rtmp : _config.media_server;
    const QString page = QStringLiteral("http://%1/broadcast/%2/").arg(_host()).arg(b->id);
    return QJsonObject{
        {QStringLiteral("_server"), media},
        {QStringLiteral("_vidURL"), _config.media_app},
        {QStringLiteral("_streamName"), b->stream_name},
        {QStringLiteral("_chat_server"), rtmp},
        {QStringLiteral("_chatURL"), QStringLiteral("%1/%2").arg(_config.chat_app).arg(b->id)},
        {QStringLiteral("_imgURL"), page + QStringLiteral("frame.jpg")},
        {QStringLiteral("_pass_protected"), 0},
        {QStringLiteral("video_id"), b->id},
        {QStringLiteral("is_play"), 0},
        {QStringLiteral("login"), b->owner},
        {QStringLiteral("nick"), owner ? owner->nick : b->owner},
        {QStringLiteral("title"), b->title},
        {QStringLiteral("description"), b->description},
        {QStringLiteral("rubric"), rubric ? rubric->name : QString()},
        {QStringLiteral("rubric_broadcastlink"),
         QStringLiteral("http://%1/broadcast/rubric/%2/").arg(_host()).arg(b->rubric_id)},
        {QStringLiteral("save_error"), QString()},
    };
}

} // namespace devsite
