/*
 * Turns HTTP requests under /_dev/ into calls on the Site and their outcome into a Reply. A
 * request first has to pass the local-tool check; then the GET controls are tried, and what
 * remains must be a known POST control. Arguments are checked before the Site is touched, so a
 * request refused with 400 changes nothing. Logged parameters pass through masked, which recurses
 * together with masked_value, on their way out.
 */
#include "AdminEndpoints.h"

#include "HttpFront.h"
#include "Site.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrlQuery>

namespace devsite {

namespace {


// Walks arrays element by element and hands objects back to masked, so a secret in an object
// inside a list is found too; plain values return unchanged.
QJsonValue masked_value(const QJsonValue& value) {
    if (value.isObject())
        return AdminEndpoints::masked(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(masked_value(v));
        return out;
    }
    return value;
}

// Browsers send Origin with every cross-site POST, and a page that rebinds a
// name to 127.0.0.1 still names its own host: both are turned away.
bool from_local_tool(const QHttpServerRequest& request, quint16 port) {
    const QByteArray host = HttpFront::header(request, "host");
    const QByteArray origin = HttpFront::header(request, "origin");
    const QByteArray p = QByteArray::number(port);
    const QSet<QByteArray> hosts{"127.0.0.1:" + p, "localhost:" + p};
    if (!hosts.contains(host.toLower()))
        return false;
    return origin.isEmpty() || hosts.contains(origin.toLower().replace("http://", ""));
}

} // namespace

QJsonObject AdminEndpoints::masked(const QJsonObject& params) {
    // Names match exactly, letter case included, so a new secret parameter has to be added here in
    // the spelling the requests use. A match replaces the whole value, even an object or array.
    static const QSet<QString> secrets{QStringLiteral("password"),      QStringLiteral("trustKey"),
                                       QStringLiteral("sid"),           QStringLiteral("accessToken"),
                                       QStringLiteral("authTicket"),    QStringLiteral("token"),
                                       QStringLiteral("dev_pass"),      QStringLiteral("access_token"),
                                       QStringLiteral("client_secret"), QStringLiteral("code")};
    QJsonObject out;
    for (auto it = params.begin(); it != params.end(); ++it)
        out.insert(it.key(),
                   secrets.contains(it.key()) ? QJsonValue(QStringLiteral("***")) : masked_value(it.value()));
    return out;
}

Reply AdminEndpoints::answer(const QHttpServerRequest& request, Site& site) {
    if (!from_local_tool(request, site.http_port()))
        return Reply::refusal(403, QStringLiteral("only local tools may use /_dev/"));
    // What follows the prefix names the control: "/_dev/fail" gives "fail".
    const QString what = request.url().path().mid(int(qstrlen("/_dev/")));
    const QUrlQuery query(request.url());
    // Gives "" for an absent argument, so code that must tell absent from empty asks hasQueryItem.
    // Percent escapes are decoded, but a plus sign stays a plus: a space in a message is sent as
    // %20.
    auto arg = [&query](const char* key) {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const QJsonObject ok{{QStringLiteral("ok"), true}};

    if (what == QLatin1String("requests") && get) {
        QJsonArray list;
        for (const Site::Request& r : site.requests()) {
            list.append(QJsonObject{{QStringLiteral("path"), r.path},
                                    {QStringLiteral("http_method"), r.http_method},
                                    {QStringLiteral("command"), r.command},
                                    {QStringLiteral("params"), masked(r.params)},
                                    {QStringLiteral("content_type"), QString::fromLatin1(r.content_type)}});
        }
        return Reply::json(list);
    }
    if (what == QLatin1String("broadcast") && get) {
        const QJsonObject b = site.broadcast_of(arg("login"));
        return b.isEmpty() ? Reply::refusal(404, QStringLiteral("no broadcast")) : Reply::json(b);
    }
    if (what == QLatin1String("ignored") && get)
        return Reply::json(QJsonArray::fromStringList(site.ignored()));

    const QSet<QString> posts{QStringLiteral("fail"),           QStringLiteral("stall"),
                              QStringLiteral("release"),        QStringLiteral("raw"),
                              QStringLiteral("drop"),           QStringLiteral("bandwidth"),
                              QStringLiteral("clear_requests"), QStringLiteral("remove_broadcast")};
    // An unknown name is 404 for GET and POST and 405 for other methods. POST to a read-only
    // control such as "requests" also ends here with 404, as its branch above takes GET only.
    if (!posts.contains(what))
        return Reply::refusal(get || post ? 404 : 405, QStringLiteral("no such control"));
    if (!post)
        return Reply::refusal(405, QStringLiteral("POST only"));

    const QString command = arg("command");
    const bool needs_command = what == QLatin1String("fail") || what == QLatin1String("stall") ||
                               what == QLatin1String("raw") || what == QLatin1String("drop");
    if (needs_command && command.isEmpty())
        return Reply::refusal(400, QStringLiteral("command missing"));
    // Starts true so that a control which parses no number is not refused.
    bool number_ok = true;
    if (what == QLatin1String("fail")) {
        // An absent code reads as "", which is no number, so code is required.
        const int code = arg("code").toInt(&number_ok);
        if (!number_ok)
            return Reply::refusal(400, QStringLiteral("code is not a number"));
        site.fail_next(command, code, arg("message"));
    } else if (what == QLatin1String("stall")) {
        // Without ms, -1 is passed on; "ms=" with nothing after it is refused, since the item is
        // present but does not parse.
        const int ms = query.hasQueryItem(QStringLiteral("ms")) ? arg("ms").toInt(&number_ok) : -1;
        if (!number_ok)
            return Reply::refusal(400, QStringLiteral("ms is not a number"));
        site.stall_next(command, ms);
    } else if (what == QLatin1String("release")) {
        site.release_stalled();
    } else if (what == QLatin1String("raw")) {
        QByteArray body = request.body();
        // A size takes the place of the request body: size=3 answers "xxx". The limit is checked
        // before the buffer is allocated, so a huge number costs no memory.
        if (query.hasQueryItem(QStringLiteral("size"))) {
            const qint64 size = arg("size").toLongLong(&number_ok);
            if (!number_ok || size < 0 || size > MAX_RAW_BYTES)
                return Reply::refusal(400, QStringLiteral("size: 0 to %1").arg(MAX_RAW_BYTES));
            body = QByteArray(qsizetype(size), 'x');
        }
        site.answer_next_raw(command, body);
    } else if (what == QLatin1String("drop")) {
        site.drop_next(command);
    } else if (what == QLatin1String("bandwidth")) {
        const qint64 rate = arg("bytes_per_second").toLongLong(&number_ok);
        if (!number_ok || rate < 0)
            return Reply::refusal(400, QStringLiteral("bytes_per_second: a whole number, 0 for unlimited"));
        site.set_bandwidth(rate);
    } else if (what == QLatin1String("clear_requests")) {
        site.clear_requests();
    } else if (what == QLatin1String("remove_broadcast")) {
        site.remove_broadcast(arg("login"));
    }
    return Reply::json(ok);
}

} // namespace devsite
