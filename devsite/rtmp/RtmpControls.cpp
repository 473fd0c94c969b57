/*
 * Answers the local tool's requests under /_dev/ by turning each query into one call on Site and
 * its result into JSON or a refusal. knows() decides whether a path belongs here, from the same
 * two name sets that answer() dispatches on. answer() expects a path that knows() accepted: it
 * cuts the prefix without looking at it, serves GET names first, then holds everything else to
 * POST. No state is kept here between requests.
 */
#include "RtmpControls.h"

#include "devsite/Site.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrlQuery>

namespace devsite {

namespace {

const QString PREFIX = QStringLiteral("/_dev/");


Reply outcome(bool done, const QString& why) {
    return done ? Reply::json(QJsonObject{{QStringLiteral("ok"), true}}) : Reply::refusal(400, why);
}

// A value as JSON when it reads as JSON, else as the text it is.
QJsonValue value_of(const QString& text) {
    QJsonParseError error;
    // QJsonDocument reads only an array or object at the top, so the text is parsed as the inside
    // of an array. 12 gives a number and "12" in quotes a string; abc fails to parse, 1,2 gives
    // two elements and an empty text none, so these three stay text.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().first();
    return text;
}

// A name added here needs its own branch in answer(), because the last step there takes whatever
// is left for rtmp_start.
const QSet<QString>& posts() {
    static const QSet<QString> names{QStringLiteral("onliners"),    QStringLiteral("sync"),
                                     QStringLiteral("sync_remove"), QStringLiteral("sync_clear"),
                                     QStringLiteral("say"),         QStringLiteral("drop_rtmp"),
                                     QStringLiteral("rtmp_stop"),   QStringLiteral("rtmp_start")};
    return names;
}

// A name may stand in both sets, as sync does; the method then picks the branch. A new name needs
// a branch too, or it is answered as sync.
const QSet<QString>& gets() {
    static const QSet<QString> names{QStringLiteral("sync"), QStringLiteral("recordings"),
                                     QStringLiteral("rtmp_log")};
    return names;
}

// Fields are copied one by one, so a field added to RecordingInfo does not reach the reply by
// itself.
QJsonObject recordings(const Site& site) {
    QJsonArray files;
    for (const RecordingInfo& r : site.recordings())
        files.append(QJsonObject{{QStringLiteral("broadcast"), r.broadcast},
                                 {QStringLiteral("number"), r.number},
                                 {QStringLiteral("bytes"), r.bytes},
                                 {QStringLiteral("open"), r.open}});
    return {{QStringLiteral("dir"), site.recordings_dir()}, {QStringLiteral("files"), files}};
}

} // namespace

// The method is not looked at: a known path asked with the wrong one still comes to answer(),
// which refuses it with 405.
bool RtmpControls::knows(const QString& path) {
    if (!path.startsWith(PREFIX))
        return false;
    const QString what = path.mid(PREFIX.size());
    return posts().contains(what) || gets().contains(what);
}

Reply RtmpControls::answer(const QHttpServerRequest& request, Site& site) {
    const QString what = request.url().path().mid(PREFIX.size());
    const QUrlQuery query(request.url());
    // A missing key reads as an empty string, just like a key with an empty value. QUrlQuery
    // leaves a plus sign alone, so a space has to come as %20.
    auto arg = [&query](const char* key) {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const QString broadcast = arg("broadcast");
    const QString no_broadcast = QStringLiteral("no such broadcast, or a value it does not take");

    if (get && gets().contains(what)) {
        if (what == QLatin1String("recordings"))
            return Reply::json(recordings(site));
        if (what == QLatin1String("rtmp_log"))
            return Reply::json(QJsonArray::fromStringList(site.rtmp_log()));
        const platform::rtmp::Amf0Value data = site.sync_data(broadcast);
        // An undefined value is how sync_data() says that it found no broadcast.
        if (data.is_undefined())
            return Reply::refusal(404, QStringLiteral("no such broadcast"));
        return Reply::json(QJsonObject::fromVariantMap(data.to_variant().toMap()));
    }
    if (!post || !posts().contains(what))
        return Reply::refusal(405, QStringLiteral("POST only"));

    if (what == QLatin1String("onliners")) {
        bool number = false;
        const int count = arg("count").toInt(&number);
        if (!number)
            return Reply::refusal(400, QStringLiteral("count is not a whole number"));
        return outcome(site.set_onliners(broadcast, count), no_broadcast);
    }
    if (what == QLatin1String("sync")) {
        // Only hasQueryItem() tells "value=" from no value at all: the first sets an empty text,
        // the second passes Undefined, which means removal.
        const QJsonValue value = query.hasQueryItem(QStringLiteral("value"))
                                     ? value_of(arg("value"))
                                     : QJsonValue(QJsonValue::Undefined);
        return outcome(site.set_sync_member(broadcast, arg("name"), value), no_broadcast);
    }
    if (what == QLatin1String("sync_remove"))
        return outcome(site.remove_sync_slot(broadcast, arg("slot")), no_broadcast);
    if (what == QLatin1String("sync_clear"))
        return outcome(site.clear_sync(broadcast), no_broadcast);
    if (what == QLatin1String("say")) {
        if (arg("login").isEmpty())
            return Reply::refusal(400, QStringLiteral("login missing"));
        return outcome(site.say_in_chat(broadcast, arg("login"), arg("nick"), arg("text"),
                                        arg("markup") == QLatin1String("1")),
                       QStringLiteral("no such broadcast, or an empty or overlong text"));
    }
    if (what == QLatin1String("drop_rtmp")) {
        site.drop_rtmp_connections();
        return outcome(true, {});
    }
    if (what == QLatin1String("rtmp_stop")) {
        site.stop_rtmp();
        return outcome(true, {});
    }
    // Only rtmp_start is left by now. A failure is the server's own, such as a port in use, hence
    // 500 and not 400.
    QString error;
    if (!site.start_rtmp(&error))
        return Reply::refusal(500, error);
    return outcome(true, {});
}

} // namespace devsite
