/*
 * Runs the entitylib request creators against a devsite::Site owned by the fixture, and checks
 * both what the site receives and what each request resolves with. A table row carries a Start
 * that creates the request and, in the reply tests, a Setup that primes the site first. The
 * returned deferred is handed to Outcome, which counts the resolutions and turns the result into
 * one line of text for comparison with the row. The clock is virtual, so the tests reach a
 * time-out by advancing it, while network traffic still needs the real event loop to spin. The api
 * holds its host and session id between calls, so init() configures it and cleanup() resets it.
 */
#include "devsite/Site.h"
#include "entitylib/OrbelError.h"
#include "entitylib/api.h"
#include "entitylib/auth/OrbelSid.h"
#include "entitylib/auth/OrbelUser.h"
#include "entitylib/broadcast/BroadcastViewUrlResponse.h"
#include "entitylib/broadcast/OrbelBroadcastList.h"
#include "entitylib/broadcast/OrbelBroadcastRubricList.h"

#include "platform/VirtualClock.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

using namespace entitylib;
using namespace entitylib::broadcast;
using devsite::Site;

namespace {

using Start = std::function<kit::DeferredPtr(Site&)>;
using Setup = std::function<void(Site&)>;

// API_PATH spells this id out as well, so the two change together.
const QString DEV_ID = QStringLiteral("OrbelMobileBroadcast");
const QString API_PATH = QStringLiteral("/api/json/-/OrbelMobileBroadcast/1.0/");
const QByteArray FORM = "application/x-www-form-urlencoded";

// What a request resolved with, kept apart from the test so that a request
// still running when a test ends has somewhere to report.
struct Outcome {
    // Successes and errors share this count: 0 means still pending, and 2 would show a request
    // that resolved twice.
    int calls = 0;
    QVariant success;
    QVariant error;

    // Both handlers hold the shared pointer by value, which keeps the Outcome alive as long as the
    // request can still call them. On a request that has already fired the result is there when
    // this returns; load_that_cannot_start() relies on that.
    static std::shared_ptr<Outcome> of(const kit::DeferredPtr& request) {
        auto outcome = std::make_shared<Outcome>();
        request->when(
            [outcome](const QVariant& value) {
                ++outcome->calls;
                outcome->success = value;
                return value;
            },
            [outcome](const QVariant& error) {
                ++outcome->calls;
                outcome->error = error;
                return QVariant();
            });
        return outcome;
    }

    // Null when the success value is of another type or there was no success, so text() can probe
    // one record type after another.
    template <class T> std::shared_ptr<T> record() const { return success.value<std::shared_ptr<T>>(); }

    // One line per kind of outcome, so that tables can name what they expect.
    QString text() const {
        if (calls == 0)
            return QStringLiteral("pending");
        // Errors are looked at before records. The time-out gets a word of its own, any other
        // error shows its code, as in "error 1035".
        if (const auto e = error.value<OrbelErrorPtr>())
            return e == OrbelError::TIMEOUT ? QStringLiteral("timeout")
                                            : QStringLiteral("error %1").arg(e->code());
        // Ids keep the order of the list. An empty list gives "rubrics " with the trailing space,
        // and the tables expect it that way.
        if (const auto r = record<OrbelBroadcastRubricList>()) {
            QStringList ids;
            for (const auto& rubric : r->list())
                ids.append(QString::number(rubric->id()));
            return QStringLiteral("rubrics ") + ids.join(',');
        }
        if (const auto r = record<OrbelBroadcastList>())
            return QStringLiteral("broadcasts %1").arg(r->list().size());
        if (const auto r = record<auth::OrbelUser>())
            return QStringLiteral("user %1 %2").arg(r->login(), r->nick());
        // The id differs from session to session, so the text tells only whether there is one.
        if (const auto r = record<auth::OrbelSid>())
            return r->sid().isEmpty() ? QStringLiteral("sid empty") : QStringLiteral("sid");
        // A flag of true prints as 1: id 8 with a password reads "view 8 pass=1".
        if (const auto r = record<BroadcastViewUrlResponse>())
            return QStringLiteral("view %1 pass=%2").arg(r->id()).arg(r->has_pass());
        // Reached by a success of a type not probed above, and by a resolution that carried
        // neither a record nor an OrbelErrorPtr.
        return QStringLiteral("unknown");
    }
};

// Port 0 makes the system pick a free port. Its number has to be read before close(), after which
// nothing listens there and a connection is refused.
quint16 closed_port() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The process's time zone for the life of the object.
struct TimeZone {
    // The old value is read in the initializers, before the body overwrites it. qgetenv() gives an
    // empty array both for an unset and for an empty variable, hence the separate flag.
    explicit TimeZone(const char* name) : _saved(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", name);
        // Makes the C library read TZ again; changing the variable alone may leave the old zone in
        // force.
        tzset();
    }
    ~TimeZone() {
        if (_had)
            qputenv("TZ", _saved);
        else
            qunsetenv("TZ");
        // Needed after the restore for the same reason as in the constructor.
        tzset();
    }
    QByteArray _saved;
    bool _had;
};

// Lower-case hex, the form in which the expected password digests are written.
QString md5(const QByteArray& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// A body that would be a good rubric list, were it not past the reply cap.
QByteArray oversized_rubrics() {
    // The filler alone is as long as the cap, so the whole body exceeds it by the length of the
    // JSON around it, whatever the cap is. The JSON stays well formed, which leaves size as the
    // reason for a refusal.
    QByteArray body = R"({"result":{"rubrics":[{"id":1,"name":"a"}]},"pad":")";
    body += QByteArray(RequestTransport::MAX_REPLY_BYTES, 'x');
    return body + "\"}";
}

// Table rows are built before init() has made the site and configured the api. A Start therefore
// wraps the call, and the test makes it when everything is in place.
Start rubrics() {
    return [](Site&) -> kit::DeferredPtr { return api::broadcast().rubrics(); };
}
// The default of -1 stands for no rubric and leaves rubricId out of the query; 0 is sent like any
// other id. The arguments are captured by copy because the lambda outlives this call.
Start list(int from, int count, int rubric = -1) {
    return [=](Site&) -> kit::DeferredPtr { return api::broadcast().list(from, count, rubric); };
}
// This ticket and session do not belong to a broadcast's owner, so a site that has not been primed
// answers false.
Start view_url() {
    return [](Site&) -> kit::DeferredPtr {
        return api::broadcast().content_and_adv(QStringLiteral("t"), QStringLiteral("s"));
    };
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name. Qt Test calls init()
// and cleanup() around every row, so each row has its own site and clock.
class TestEntityRequests : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void json_api_calls_data();
    void json_api_calls();
    void session_id_replaces_trust_key();
    void trust_key_turns_at_utc_midnight_data();
    void trust_key_turns_at_utc_midnight();
    void list_query_data();
    void list_query();
    void address_of_own_broadcast_data();
    void address_of_own_broadcast();
    void form_values_stay_values();

    void replies_data();
    void replies();
    void late_reply_is_ignored_data();
    void late_reply_is_ignored();
    void time_out_after_reply_does_nothing_data();
    void time_out_after_reply_does_nothing();
    void transport_failure_data();
    void transport_failure();
    void load_that_cannot_start_data();
    void load_that_cannot_start();

private:
    void configure(const QString& host);
    std::shared_ptr<Outcome> finish(const kit::DeferredPtr& request);
    static void add_kinds();

    std::unique_ptr<platform::VirtualClock> _clock;
    std::unique_ptr<Site> _site;
    // Kept from the site's configuration so that configure() can be called again in the middle of
    // a test with another host.
    QString _dev_pass;
};

// The clock is made before the site and destroyed after it, so the site has a virtual clock for
// its whole life.
void TestEntityRequests::init() {
    _clock = std::make_unique<platform::VirtualClock>();
    const devsite::Config config = devsite::Config::for_tests();
    _dev_pass = config.dev_pass;
    _site = std::make_unique<Site>(config);
    QString why;
    // A failure here leaves init() at once, and Qt Test then skips the test function, so no test
    // runs against a site that did not start.
    QVERIFY2(_site->start(&why), qPrintable(why));
    configure(_site->host());
}

// A session id set by one test stays in the api, not in the test. Without the reset a later row
// could send a sid where it expects the trust key.
void TestEntityRequests::cleanup() {
    _site.reset();
    _clock.reset();
    api::reset_for_tests();
}

// One host serves for all three host arguments, so every kind of request reaches the same site.
// Call it before creating a request: the failure tests use it to point the next one at a closed
// port or at no host.
void TestEntityRequests::configure(const QString& host) {
    api::init(host, host, DEV_ID, _dev_pass, host);
}

// Spins the event loop, which the replies need, for up to 5000 real milliseconds; the virtual
// clock is not moved. It returns at the first resolution, but the handlers stay attached, so a
// second one would still raise the count.
std::shared_ptr<Outcome> TestEntityRequests::finish(const kit::DeferredPtr& request) {
    auto outcome = Outcome::of(request);
    // QTRY in a helper cannot fail the test; the caller checks the outcome, "pending" on a stall.
    static_cast<void>(QTest::qWaitFor([&] { return outcome->calls > 0; }, 5000));
    return outcome;
}

// The params column leaves out what the test fills in itself: the trust key, and the broadcast ids
// of get_detailes.
void TestEntityRequests::json_api_calls_data() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QJsonObject>("params"); // besides the trust key
    QTest::addColumn<QString>("outcome");

    const QString vk = QStringLiteral("vk");
    QTest::newRow("get_sid") << Start([](Site&) { return api::auth().get_sid(); })
                             << QStringLiteral("orbel.auth.get.sid") << QJsonObject()
                             << QStringLiteral("sid");
    // Params are compared as a whole, so this row would also fail if the plain password travelled
    // in a member of its own.
    QTest::newRow("auth_user sends the digest")
        << Start([](Site&) {
               return api::auth().auth_user(QStringLiteral("demo"), QStringLiteral("demo12345"));
           })
        << QStringLiteral("orbel.auth.auth.user")
        << QJsonObject{{"genAuthTicket", false},
                       {"login", "demo"},
                       {"password", "ed147e79966d1b4bfc07cf6322ec5820"}}
        << QStringLiteral("user demo Демо");
    // A digest depends on how the text is turned into bytes, so the literal pins the encoding of
    // non-ASCII passwords. The login itself is refused; what was sent is still compared in full.
    QTest::newRow("auth_user digest of a Cyrillic password")
        << Start(
               [](Site&) { return api::auth().auth_user(QStringLiteral("demo"), QStringLiteral("пароль")); })
        << QStringLiteral("orbel.auth.auth.user")
        << QJsonObject{{"genAuthTicket", false},
                       {"login", "demo"},
                       {"password", "e2786bec8b3d2388727df8c9bf5be62e"}}
        << QStringLiteral("error 1009");
    // An unknown login and a wrong password have different codes, 1050 and 1009.
    QTest::newRow("auth_user unknown login")
        << Start([](Site&) { return api::auth().auth_user(QStringLiteral("nobody"), QStringLiteral("x")); })
        << QStringLiteral("orbel.auth.auth.user")
        << QJsonObject{{"genAuthTicket", false}, {"login", "nobody"}, {"password", md5("x")}}
        << QStringLiteral("error 1050");
    // Both social logins use one command and differ in socialNetworkName. This one sends a user id
    // with the token, the fb one the token alone.
    QTest::newRow("auth_vk_user") << Start([](Site&) {
        return api::auth().auth_vk_user(QStringLiteral("100001"), QStringLiteral("local-vk-token-demo"));
    }) << QStringLiteral("orbel.auth.social.user")
                                  << QJsonObject{{"userId", "100001"},
                                                 {"accessToken", "local-vk-token-demo"},
                                                 {"socialNetworkName", vk}}
                                  << QStringLiteral("user demo Демо");
    QTest::newRow("auth_fb_user") << Start([](Site&) {
        return api::auth().auth_fb_user(QStringLiteral("local-fb-token-newbie"));
    }) << QStringLiteral("orbel.auth.social.user")
                                  << QJsonObject{{"accessToken", "local-fb-token-newbie"},
                                                 {"socialNetworkName", "fb"}}
                                  << QStringLiteral("user newbie Новичок");
    // The id is looked up inside the lambda because the site does not exist yet when the row is
    // built.
    QTest::newRow("get_detailes") << Start([](Site& site) {
        return api::broadcast().get_detailes(
            {site.broadcast_of(QStringLiteral("demo"))[QStringLiteral("id")].toInt()});
    }) << QStringLiteral("orbel.broadcast.get.details")
                                  << QJsonObject() << QStringLiteral("broadcasts 1");
    // Called with the login alone, the request asks for one broadcast from position 0.
    QTest::newRow("list_by_user defaults")
        << Start([](Site&) { return api::broadcast().list_by_user(QStringLiteral("demo")); })
        << QStringLiteral("orbel.broadcast.list.by.user")
        << QJsonObject{{"login", "demo"}, {"from", 0}, {"maxCount", 1}} << QStringLiteral("broadcasts 1");
    // Having no broadcast is a success with an empty list, not an error. The arguments 2 and 5
    // show which one becomes from and which maxCount.
    QTest::newRow("list_by_user of a member without one")
        << Start([](Site&) { return api::broadcast().list_by_user(QStringLiteral("newbie"), 2, 5); })
        << QStringLiteral("orbel.broadcast.list.by.user")
        << QJsonObject{{"login", "newbie"}, {"from", 2}, {"maxCount", 5}} << QStringLiteral("broadcasts 0");
    QTest::newRow("rubrics") << rubrics() << QStringLiteral("orbel.broadcast.rubric.list") << QJsonObject()
                             << QStringLiteral("rubrics 11,12,15,17,23");
}

// Checks the request twice, first as built and then as the site received it, so a difference made
// on the way would show.
void TestEntityRequests::json_api_calls() {
    QFETCH(Start, start);
    QFETCH(QString, command);
    QFETCH(QJsonObject, params);
    QFETCH(QString, outcome);

    const auto request = std::dynamic_pointer_cast<OrbelRequest>(start(*_site));
    QVERIFY(request);
    // The envelope as sent: exactly method, params and a null id, in a raw body.
    const QJsonObject envelope = QJsonDocument::fromJson(request->http_request().body).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and a fourth
    // member would fail the comparison.
    QCOMPARE(envelope.keys(), (QStringList{"id", "method", "params"}));
    QVERIFY(envelope.value(QStringLiteral("id")).isNull());
    QCOMPARE(envelope.value(QStringLiteral("method")).toString(), command);
    QCOMPARE(request->http_request().url.query(), QStringLiteral("lang=rus"));

    const auto result = finish(request);
    QCOMPARE(result->text(), outcome);

    const QList<Site::Request> received = _site->requests();
    // Exactly one request: neither a retry nor a side call may reach the site.
    QCOMPARE(received.size(), 1);
    const Site::Request& r = received.first();
    QCOMPARE(r.path, API_PATH);
    QCOMPARE(r.http_method, QStringLiteral("POST"));
    // The body is JSON, yet it goes out under the form content type.
    QCOMPARE(r.content_type, FORM);
    QCOMPARE(r.command, command);
    if (command == QLatin1String("orbel.broadcast.get.details")) {
        // The ids are the site's; they travel as the array given.
        QVERIFY(r.params.value(QStringLiteral("broadcastIds")).isArray());
        // Copied from the request itself, so the comparison below says nothing about the ids. That
        // they were right shows in the outcome, "broadcasts 1".
        params.insert(QStringLiteral("broadcastIds"), r.params.value(QStringLiteral("broadcastIds")));
    }
    // The virtual clock's day, 2026-01-01.
    params.insert(QStringLiteral("trustKey"), QStringLiteral("b004723e6d3a91404b66b33dc461d5a6"));
    QCOMPARE(r.params, params);
}

// get_sid goes out before there is a session. Once its id is set, later calls carry sid in place
// of trustKey; the whole params object is compared, so sending both would fail.
void TestEntityRequests::session_id_replaces_trust_key() {
    const auto sid = finish(api::auth().get_sid());
    QCOMPARE(sid->text(), QStringLiteral("sid"));
    api::set_sid(sid->record<auth::OrbelSid>()->sid());

    QCOMPARE(finish(api::broadcast().rubrics())->text(), QStringLiteral("rubrics 11,12,15,17,23"));
    const Site::Request r = _site->requests().last();
    QCOMPARE(r.params, (QJsonObject{{"sid", *api::sid()}}));
}

// The two moments are one second apart but lie on different UTC days, so the keys must differ.
void TestEntityRequests::trust_key_turns_at_utc_midnight_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("key");
    QTest::newRow("last second of the day") << QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59), Qt::UTC)
                                            << QStringLiteral("d3b41c70ca8ab29314832ab480b20da2");
    QTest::newRow("first second of the next") << QDateTime(QDate(2026, 3, 2), QTime(0, 0, 0), Qt::UTC)
                                              << QStringLiteral("1cee6604c2379cf7a30d7740588c977c");
}

// In Tokyo the rows fall at 08:59:59 and 09:00:00, both on 2 March. A key made from the local date
// would be the same for both, and the first row would fail.
void TestEntityRequests::trust_key_turns_at_utc_midnight() {
    QFETCH(QDateTime, now);
    QFETCH(QString, key);
    // Nine hours east of UTC the local date is the next one at 23:59:59 UTC.
    const TimeZone tokyo("Asia/Tokyo");
    // Has to come before the request is created, since the key is already in its body when the
    // test reads it below.
    _clock->set_now(now);

    const auto request =
        std::dynamic_pointer_cast<OrbelRequest>(kit::DeferredPtr(api::broadcast().rubrics()));
    const QJsonObject sent = QJsonDocument::fromJson(request->http_request().body).object();
    QCOMPARE(sent.value(QStringLiteral("params")).toObject(), (QJsonObject{{"trustKey", key}}));
    // The site, on the same clock, agrees.
    QCOMPARE(finish(request)->text(), QStringLiteral("rubrics 11,12,15,17,23"));
}

void TestEntityRequests::list_query_data() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<QJsonObject>("query");
    QTest::addColumn<QString>("outcome");

    // Values are strings, unlike the numbers in the JSON API rows, because the site reads them
    // from a query string.
    const QJsonObject base{
        {"from", "0"}, {"maxCount", "10"}, {"gender", "allauthors"}, {"sort", "rating"}, {"showErotic", "1"}};
    QTest::newRow("no rubric id by default") << list(0, 10) << base << QStringLiteral("broadcasts 1");
    // Zero must not be mistaken for "no rubric"; that meaning belongs to -1.
    QJsonObject rubric0 = base;
    rubric0.insert(QStringLiteral("rubricId"), QStringLiteral("0"));
    // The site knows no rubric 0, and says so.
    QTest::newRow("rubric id 0 is sent") << list(0, 10, 0) << rubric0 << QStringLiteral("error 1035");
    QJsonObject rubric15 = base;
    rubric15.insert(QStringLiteral("rubricId"), QStringLiteral("15"));
    QTest::newRow("rubric of the demo broadcast")
        << list(0, 10, 15) << rubric15 << QStringLiteral("broadcasts 1");
    // Sent unescaped, the gender would end at "x", rubricId=3 would become a variable of its own,
    // and the plus could be read as a space. The expected query has five members and no rubricId.
    QTest::newRow("a value cannot add a variable") << Start([](Site&) -> kit::DeferredPtr {
        return api::broadcast().list(5, 2, -1, QStringLiteral("x&rubricId=3 +"));
    })
                                                   << QJsonObject{{"from", "5"},
                                                                  {"maxCount", "2"},
                                                                  {"gender", "x&rubricId=3 +"},
                                                                  {"sort", "rating"},
                                                                  {"showErotic", "1"}}
                                                   << QStringLiteral("broadcasts 0");
}

void TestEntityRequests::list_query() {
    QFETCH(Start, start);
    QFETCH(QJsonObject, query);
    QFETCH(QString, outcome);

    // A session id is for the JSON API only.
    api::set_sid(QStringLiteral("not-for-the-list"));
    QCOMPARE(finish(start(*_site))->text(), outcome);
    const Site::Request r = _site->requests().last();
    QCOMPARE(r.path, Site::LIST_ENDPOINT);
    QCOMPARE(r.http_method, QStringLiteral("GET"));
    QVERIFY(r.command.isEmpty());
    // Compared as a whole, so the session id set above would show up here as an extra member.
    QCOMPARE(r.params, query);
}

// The tail is the end of the raw body. Without a camera name the variable is left out altogether,
// not sent empty; with one, the space travels as %20. In both cases ktulhu=1 comes last.
void TestEntityRequests::address_of_own_broadcast_data() {
    QTest::addColumn<std::optional<QString>>("webcam");
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("without a camera name") << std::optional<QString>() << QByteArray("&ktulhu=1");
    QTest::newRow("with a camera name")
        << std::optional<QString>(QStringLiteral("Cam 1")) << QByteArray("&webcamname=Cam%201&ktulhu=1");
}

// The library's whole road to a publish point: session, login, lookup, address.
void TestEntityRequests::address_of_own_broadcast() {
    QFETCH(std::optional<QString>, webcam);
    QFETCH(QByteArray, tail);

    const QString sid = finish(api::auth().get_sid())->record<auth::OrbelSid>()->sid();
    QVERIFY(!sid.isEmpty());
    // Set before the login, so that the login belongs to this session. The same id goes into the
    // address request further down, and the endpoint answers false to a session that is not the
    // owner's.
    api::set_sid(sid);
    QCOMPARE(finish(api::auth().auth_user(QStringLiteral("demo"), QStringLiteral("demo12345")))->text(),
             QStringLiteral("user demo Демо"));
    const auto found =
        finish(api::broadcast().list_by_user(QStringLiteral("demo")))->record<OrbelBroadcastList>();
    QVERIFY(found && found->list().size() == 1);
    const OrbelBroadcastPtr own = found->list().first();

    const auto request = api::broadcast().content_and_adv(own->ticket(), sid, webcam);
    // Compares the exact bytes, so the order of the variables and their percent-encoding count
    // too.
    QCOMPARE(request->http_request().body, "ticket=" + QUrl::toPercentEncoding(own->ticket()) +
                                               "&sid=" + QUrl::toPercentEncoding(sid) + tail);
    // The flag is sent twice, in the URL and in the body.
    QCOMPARE(request->http_request().url.query(), QStringLiteral("ktulhu=1"));
    const auto address = finish(request);
    QCOMPARE(address->text(), QStringLiteral("view %1 pass=0").arg(own->id()));

    const auto view = address->record<BroadcastViewUrlResponse>();
    const QString rtmp = QStringLiteral("rtmp://127.0.0.1:%1").arg(_site->rtmp_port());
    // Comparing optionals lets an absent path fail the check instead of being dereferenced.
    QCOMPARE(view->video_path(), std::optional<QString>(rtmp + QStringLiteral("/live")));
    QCOMPARE(view->chat_path(), std::optional<QString>(rtmp + QStringLiteral("/chat/%1").arg(own->id())));
    QVERIFY(!view->stream_name().isEmpty());
    QCOMPARE(view->login(), QStringLiteral("demo"));
    QCOMPARE(view->nick(), QStringLiteral("Демо"));
    // The rubric name comes from two different replies, the address and the list, and has to
    // agree.
    QCOMPARE(view->rubric_name(), own->rubric()->rubric_name());

    const Site::Request r = _site->requests().last();
    QCOMPARE(r.path, Site::ADDRESS_ENDPOINT);
    QCOMPARE(r.http_method, QStringLiteral("POST"));
    QCOMPARE(r.content_type, FORM);
}

// Each value holds characters that mean something in a form. Unescaped, "a&sid=x" would add a
// second sid and "Cam&ktulhu=0" a second ktulhu; the site must get four variables with the values
// as given.
void TestEntityRequests::form_values_stay_values() {
    const auto outcome = finish(api::broadcast().content_and_adv(
        QStringLiteral("a&sid=x"), QStringLiteral("s=1 +"), QStringLiteral("Cam&ktulhu=0")));
    // Not the owner's session: the endpoint answers false.
    QCOMPARE(outcome->text(), QStringLiteral("timeout"));
    QCOMPARE(_site->requests().last().params,
             (QJsonObject{
                 {"ticket", "a&sid=x"}, {"sid", "s=1 +"}, {"webcamname", "Cam&ktulhu=0"}, {"ktulhu", "1"}}));
}

// TIMEOUT is also the error for a reply that yields neither a record nor an error with a code.
// Those rows resolve with it although replies() does not advance the clock. An empty message
// column means the message is not checked, as in the error 1002 row.
void TestEntityRequests::replies_data() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("message");

    const QString rubric_list = QStringLiteral("orbel.broadcast.rubric.list");
    // Primes the site's next answer to a command with this exact body. The arguments are captured
    // by copy because the Setup runs long after the row is built.
    auto raw = [](const QString& command, const QByteArray& body) {
        return Setup([=](Site& site) { site.answer_next_raw(command, body); });
    };
    const Setup none = [](Site&) {};
    const QString timeout = OrbelError::TIMEOUT->message();

    QTest::newRow("api: success") << rubrics() << none << QStringLiteral("rubrics 11,12,15,17,23")
                                  << QString();
    // An empty list is still a record, so this is a success.
    QTest::newRow("api: empty rubrics")
        << rubrics() << raw(rubric_list, R"({"result":{"rubrics":[]},"id":null})")
        << QStringLiteral("rubrics ") << QString();
    QTest::newRow("api: error with code") << rubrics() << Setup([=](Site& site) {
        site.fail_next(rubric_list, 1035, QStringLiteral("Нет рубрики"));
    }) << QStringLiteral("error 1035") << QStringLiteral("Нет рубрики");
    // No reply is primed: the api is set up again with another password, and the site itself turns
    // the request down.
    QTest::newRow("api: the site's own refusal") << rubrics() << Setup([](Site& site) {
        api::init(site.host(), site.host(), DEV_ID, QStringLiteral("fedcba9876543210fedcba9876543210"),
                  site.host());
    }) << QStringLiteral("error 1002") << QString();
    // The error is null and the result is 0, so neither member counts.
    QTest::newRow("api: result 0") << rubrics() << raw(rubric_list, R"({"result":0,"error":null})")
                                   << QStringLiteral("timeout") << timeout;
    QTest::newRow("api: result false")
        << rubrics() << raw(rubric_list, R"({"result":false})") << QStringLiteral("timeout") << timeout;
    QTest::newRow("api: error without code") << rubrics() << raw(rubric_list, R"({"error":{"message":"m"}})")
                                             << QStringLiteral("timeout") << timeout;
    QTest::newRow("api: error as text")
        << rubrics() << raw(rubric_list, R"({"error":"m"})") << QStringLiteral("timeout") << timeout;
    QTest::newRow("api: neither member")
        << rubrics() << raw(rubric_list, R"({"id":null})") << QStringLiteral("timeout") << timeout;
    // One null element fails the whole list; it is not skipped.
    QTest::newRow("api: rejected record") << rubrics() << raw(rubric_list, R"({"result":{"rubrics":[null]}})")
                                          << QStringLiteral("timeout") << timeout;
    // The error here has a code and would do on its own, yet the result is taken.
    QTest::newRow("api: result wins over error")
        << rubrics() << raw(rubric_list, R"({"result":{"rubrics":[]},"error":{"code":5}})")
        << QStringLiteral("rubrics ") << QString();
    QTest::newRow("api: not json") << rubrics() << raw(rubric_list, "not json") << QStringLiteral("timeout")
                                   << timeout;
    QTest::newRow("api: empty body") << rubrics() << raw(rubric_list, "") << QStringLiteral("timeout")
                                     << timeout;
    QTest::newRow("api: past the reply cap")
        << rubrics() << raw(rubric_list, oversized_rubrics()) << QStringLiteral("timeout") << timeout;
    // Were too few tries dropped, the site would answer with its usual list and the row would see
    // rubrics.
    QTest::newRow("api: connection dropped") << rubrics() << Setup([=](Site& site) {
        // Qt's HTTP stack sends once more over a new connection: drop every try.
        for (int i = 0; i < 3; ++i)
            site.drop_next(rubric_list);
    }) << QStringLiteral("timeout") << timeout;

    // Requests outside the JSON API have no command, so the site is primed by their endpoint
    // instead.
    const QString list_endpoint = Site::LIST_ENDPOINT;
    QTest::newRow("list: record") << list(0, 10) << none << QStringLiteral("broadcasts 1") << QString();
    // This endpoint has no envelope: the error's members stand at the top level, and so does the
    // list.
    QTest::newRow("list: top-level error") << list(0, 10) << Setup([=](Site& site) {
        site.fail_next(list_endpoint, 1045, QStringLiteral("Нет"));
    }) << QStringLiteral("error 1045") << QStringLiteral("Нет");
    QTest::newRow("list: message without code")
        << list(0, 10) << raw(list_endpoint, R"({"message":"m"})") << QStringLiteral("timeout") << timeout;
    // The mirror case: a list inside a result member, good for the JSON API, is not accepted here.
    QTest::newRow("list: enveloped reply")
        << list(0, 10) << raw(list_endpoint, R"({"result":{"broadcasts":[]}})") << QStringLiteral("timeout")
        << timeout;
    QTest::newRow("list: element without user")
        << list(0, 10) << raw(list_endpoint, R"({"broadcasts":[{"id":1,"rubric":{},"frameActive":{}}]})")
        << QStringLiteral("timeout") << timeout;
    QTest::newRow("list: not json") << list(0, 10) << raw(list_endpoint, "<html>")
                                    << QStringLiteral("timeout") << timeout;

    const QString address = Site::ADDRESS_ENDPOINT;
    QTest::newRow("address: false") << view_url() << none << QStringLiteral("timeout") << timeout;
    // Any object will do for an address. Without a video id the record reports -1.
    QTest::newRow("address: bare object") << view_url() << raw(address, R"({"_pass_protected":1})")
                                          << QStringLiteral("view -1 pass=1") << QString();
    QTest::newRow("address: zero") << view_url() << raw(address, "0") << QStringLiteral("timeout") << timeout;
    QTest::newRow("address: text") << view_url() << raw(address, R"("url")") << QStringLiteral("timeout")
                                   << timeout;
    QTest::newRow("address: empty body")
        << view_url() << raw(address, "") << QStringLiteral("timeout") << timeout;
}

// The setup has to run before the start, because it may change the api's configuration as well as
// the site's next answer.
void TestEntityRequests::replies() {
    QFETCH(Start, start);
    QFETCH(Setup, setup);
    QFETCH(QString, outcome);
    QFETCH(QString, message);

    setup(*_site);
    const kit::DeferredPtr request = start(*_site);
    const auto result = finish(request);
    QCOMPARE(result->text(), outcome);
    QCOMPARE(result->calls, 1);
    // The error can be dereferenced here because the outcome text has already matched an error.
    if (!message.isEmpty())
        QCOMPARE(result->error.value<OrbelErrorPtr>()->message(), message);
    // Whatever the outcome, nothing is left running.
    QCOMPARE(_clock->pending_timers(), 0);
    // The request's own accessors must agree with what the handlers got: on success error() is
    // null and result() is set, on failure the other way round.
    if (const auto json_api = std::dynamic_pointer_cast<OrbelRequest>(request)) {
        QCOMPARE(json_api->error(), result->error.value<OrbelErrorPtr>());
        QCOMPARE(json_api->result() != nullptr, result->success.isValid());
    }
}

// One row for each kind of request, shared by four tests, which fetch the columns they need. The
// good bodies differ from the site's usual answers ("rubrics 4" against 11,12,15,17,23), so a
// match proves that the primed reply arrived. The address row also shows that a reply without
// _pass_protected counts as protected.
void TestEntityRequests::add_kinds() {
    QTest::addColumn<Start>("start");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("good"); // a body that resolves with a record
    QTest::addColumn<QString>("outcome");
    QTest::newRow("json api") << rubrics() << QStringLiteral("orbel.broadcast.rubric.list")
                              << QByteArray(R"({"result":{"rubrics":[{"id":4,"name":"a"}]}})")
                              << QStringLiteral("rubrics 4");
    QTest::newRow("list") << list(0, 1) << Site::LIST_ENDPOINT << QByteArray(R"({"broadcasts":[]})")
                          << QStringLiteral("broadcasts 0");
    QTest::newRow("address") << view_url() << Site::ADDRESS_ENDPOINT << QByteArray(R"({"video_id":8})")
                             << QStringLiteral("view 8 pass=1");
}

void TestEntityRequests::late_reply_is_ignored_data() {
    add_kinds();
}

void TestEntityRequests::late_reply_is_ignored() {
    QFETCH(Start, start);
    QFETCH(QString, command);
    QFETCH(QByteArray, good);

    _site->answer_next_raw(command, good);
    // A delay of -1 holds the reply until release_stalled(), however far the clock moves.
    _site->stall_next(command, -1);
    const auto outcome = Outcome::of(start(*_site));
    // The clock may move only after the request has reached the site; otherwise the time-out could
    // come first, with no reply held back.
    QTRY_COMPARE(_site->requests().size(), 1);

    // Pins the limit to the millisecond: nothing at REQUEST_TIMEOUT - 1, the time-out one later.
    // The text is read straight after advance(), so the request has to resolve within that call.
    _clock->advance(api::REQUEST_TIMEOUT - 1);
    QCOMPARE(outcome->calls, 0);
    _clock->advance(1);
    QCOMPARE(outcome->text(), QStringLiteral("timeout"));

    // The next request gets the site's usual answer, which for an address is false and ends in an
    // error. That is why its count is checked and not its text.
    _site->release_stalled();
    // A later request's reply comes after the held one: once it is in, the held one has had its chance.
    QCOMPARE(finish(start(*_site))->calls, 1);
    QCOMPARE(outcome->calls, 1);
    QCOMPARE(outcome->text(), QStringLiteral("timeout"));
}

void TestEntityRequests::time_out_after_reply_does_nothing_data() {
    add_kinds();
}

// The counterpart of the late reply: here the reply wins, and the time-out must not resolve the
// request again.
void TestEntityRequests::time_out_after_reply_does_nothing() {
    QFETCH(Start, start);
    QFETCH(QString, command);
    QFETCH(QByteArray, good);
    QFETCH(QString, outcome);

    // The reply leaves the site one virtual millisecond before the time-out.
    _site->answer_next_raw(command, good);
    _site->stall_next(command, api::REQUEST_TIMEOUT - 1);
    const auto result = Outcome::of(start(*_site));
    QTRY_COMPARE(_site->requests().size(), 1);
    _clock->advance(api::REQUEST_TIMEOUT - 1);
    // The clock has released the reply, but it still has to cross a real socket, so this waits
    // where the time-out test compares at once.
    QTRY_COMPARE(result->calls, 1);
    QCOMPARE(result->text(), outcome);

    // Goes well past the original deadline, so a timer left running would fire now.
    _clock->advance(api::REQUEST_TIMEOUT);
    QCOMPARE(result->calls, 1);
    QCOMPARE(result->text(), outcome);
}

void TestEntityRequests::transport_failure_data() {
    add_kinds();
}

// A refused connection ends in the same error as a time-out, without the clock being moved, and
// must take its timer along.
void TestEntityRequests::transport_failure() {
    QFETCH(Start, start);
    configure(QStringLiteral("127.0.0.1:%1").arg(closed_port()));
    const auto outcome = Outcome::of(start(*_site));
    QTRY_COMPARE(outcome->calls, 1);
    QCOMPARE(outcome->text(), QStringLiteral("timeout"));
    QCOMPARE(_clock->pending_timers(), 0);
}

void TestEntityRequests::load_that_cannot_start_data() {
    add_kinds();
}

void TestEntityRequests::load_that_cannot_start() {
    QFETCH(Start, start);
    // With an empty host there is no address to load from.
    configure(QString());
    const kit::DeferredPtr request = start(*_site);
    // Resolved before the creator returned, with no timer left behind.
    QVERIFY(request->fired());
    QCOMPARE(_clock->pending_timers(), 0);
    // The handlers are attached after the request has fired and must still get its result, at once
    // and without the event loop.
    QCOMPARE(Outcome::of(request)->text(), QStringLiteral("timeout"));
}

// Runs with a QCoreApplication, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEntityRequests)
#include "tst_entity_requests.moc"
