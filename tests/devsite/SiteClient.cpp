/*
 * Sends HTTP requests to a site on the loopback address and turns the replies into values a test
 * can check. The request builders all end in send(), which returns without waiting and hands back
 * a shared Load that signal handlers fill in later. The caller then runs wait() and reads the
 * status and body once done is set. api() joins these steps for one JSON call, and the session
 * helpers are built on it. raw() goes round the HTTP client with a plain socket and uses
 * statuses() to tell when enough replies have come in.
 */
#include "SiteClient.h"

#include "platform/Clock.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

// A body that is not JSON, or whose top level is an array, gives an empty object.
QJsonObject SiteClient::Load::json() const {
    return QJsonDocument::fromJson(body).object();
}

QJsonValue SiteClient::Load::value() const {
    // The brackets let a bare value through a parser made for objects and arrays: 5 is read as
    // [5]. The size check then refuses an empty body, which becomes [], and a body such as 1,2,
    // which becomes two elements.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + body + "]");
    return doc.isArray() && doc.array().size() == 1 ? doc.array().first() : QJsonValue(QJsonValue::Undefined);
}

QString SiteClient::url(const QString& path_and_query) const {
    return QStringLiteral("http://127.0.0.1:%1").arg(_port) + path_and_query;
}

std::shared_ptr<SiteClient::Load> SiteClient::send(const platform::HttpRequest& request) {
    auto load = std::make_shared<Load>();
    // The handlers hold a plain pointer because the Load owns the object they are connected to. A
    // shared pointer in them would make a cycle, and the Load would never be freed.
    Load* l = load.get();
    QObject::connect(l->http.get(), &platform::HttpLoad::complete, [l] {
        l->done = true;
        l->status = l->http->status();
        l->body = l->http->body();
    });
    QObject::connect(l->http.get(), &platform::HttpLoad::io_error, [l] {
        l->done = true;
        l->failed = true;
    });
    QObject::connect(l->http.get(), &platform::HttpLoad::progress,
                     [l](qint64 received, qint64) { l->received = received; });
    // A start that is refused ends the load here, so that wait() returns at once instead of
    // running to its timeout.
    if (!l->http->start(request)) {
        l->done = true;
        l->failed = true;
    }
    return load;
}

std::shared_ptr<SiteClient::Load> SiteClient::send_api(const QString& method, const QJsonObject& params,
                                                       const QString& dev_id) {
    platform::HttpRequest request;
    request.url = QUrl(url(QStringLiteral("/api/json/-/") + dev_id + QStringLiteral("/1.0/?lang=rus")));
    request.method = "POST";
    const QJsonObject envelope{{QStringLiteral("method"), method},
                               {QStringLiteral("params"), params},
                               {QStringLiteral("id"), QJsonValue::Null}};
    request.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    return send(request);
}

std::shared_ptr<SiteClient::Load> SiteClient::post_form(const QString& path_and_query,
                                                        const QList<QPair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Encoding both halves keeps a '&' or '=' inside a field from splitting it: the value a&b
        // goes out as a%26b.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return post(path_and_query, body);
}

std::shared_ptr<SiteClient::Load> SiteClient::get(const QString& path_and_query, qint64 max_reply_bytes) {
    platform::HttpRequest request;
    request.url = QUrl(url(path_and_query));
    request.max_reply_bytes = max_reply_bytes;
    return send(request);
}

std::shared_ptr<SiteClient::Load> SiteClient::post(const QString& path_and_query, const QByteArray& body) {
    platform::HttpRequest request;
    request.url = QUrl(url(path_and_query));
    request.method = "POST";
    request.body = body;
    return send(request);
}

// True means only that the load ended, which a failed one does too, so callers check failed as
// well.
bool SiteClient::wait(const std::shared_ptr<Load>& load, int ms) {
    return QTest::qWaitFor([&load] { return load->done; }, ms);
}

QJsonObject SiteClient::api(const QString& method, const QJsonObject& params) {
    const auto load = send_api(method, params);
    if (!wait(load) || load->failed)
        return QJsonObject();
    return load->json();
}

QString SiteClient::md5(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString SiteClient::trust_key(const QDate& utc_day) {
    // The day sits between the id and the password, as 2026-03-01 for 1 March 2026, so each day
    // has its own key.
    return md5(DEV_ID + utc_day.toString(QStringLiteral("yyyy-MM-dd")) + DEV_PASS);
}

QJsonObject SiteClient::keyed(QJsonObject params) {
    params.insert(QStringLiteral("trustKey"), trust_key(platform::Clock::now().date()));
    return params;
}

QString SiteClient::open_session() {
    // With no result in the reply the lookups yield an undefined value, and the session id comes
    // back as an empty string.
    return api(QStringLiteral("orbel.auth.get.sid"), keyed({}))
        .value(QStringLiteral("result"))[QStringLiteral("sid")]
        .toString();
}

QString SiteClient::log_in(const QString& login, const QString& password) {
    const QString sid = open_session();
    const QJsonObject reply =
        api(QStringLiteral("orbel.auth.auth.user"), {{QStringLiteral("sid"), sid},
                                                     {QStringLiteral("genAuthTicket"), false},
                                                     {QStringLiteral("login"), login},
                                                     {QStringLiteral("password"), md5(password)}});
    return reply.contains(QStringLiteral("result")) ? sid : QString();
}

QByteArray SiteClient::raw(const QByteArray& bytes, int replies) {
    QTcpSocket socket;
    QByteArray got;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(bytes); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    // A refused connection never emits disconnected, so the error has to end the wait too.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, _port);
    (void)QTest::qWaitFor([&] { return closed || statuses(got).size() >= replies; }, 5000);
    return got;
}

// The status of every complete reply in a stream of keep-alive replies.
QList<int> SiteClient::statuses(const QByteArray& replies) {
    QList<int> out;
    qsizetype at = 0;
    while (at < replies.size()) {
        const qsizetype end = replies.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        const QByteArray head = replies.mid(at, end - at);
        qint64 length = 0;
        for (const QByteArray& line : head.split('\n')) {
            // The split leaves a '\r' on the line, which trimmed() removes after the 15 characters
            // of the header name. Without this header the length stays 0 and the reply ends at its
            // blank line.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (replies.size() < end + 4 + length)
            break;
        // In "HTTP/1.1 200 OK" the three characters from index 9 are 200.
        out.append(head.mid(9, 3).toInt());
        at = end + 4 + length;
    }
    return out;
}
