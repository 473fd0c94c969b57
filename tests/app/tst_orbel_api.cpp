/*
 * Runs API requests against a fixture site and checks what goes out on the wire and which of three
 * outcomes comes back. Most tests create a Shell, build a request, attach an Outcome, run it and
 * turn the event loop until the site or the Outcome has recorded something. The fixture site and
 * the session id outlive a single test, so both are reset before each one. Time limits are reached
 * by advancing the shell's clock, not by waiting.
 */
#include "Main.h"
#include "controller/ErrorCtrl.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelEvent.h"
#include "model/orbelApiWrappers/OrbelRequest.h"


#include <QCryptographicHash>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

#include "Shell.h"
#include "SiteFixture.h"

using app::OrbelApi;
using app::OrbelEvent;
using app::OrbelRequest;

namespace {

// JSON fixtures are written with single quotes, which become double ones.
QByteArray q(const char* text) {
    // Every single quote is replaced, also inside texts, so a fixture cannot hold an apostrophe:
    // {'a':1} becomes {"a":1}.
    return QByteArray(text).replace('\'', '"');
}

// Records the one outcome of a request.
class Outcome : public QObject {
public:
    // Call this before run(). One handler serves all three events, so a request that ended twice
    // would show up as two entries in types.
    void watch(OrbelRequest* request) {
        request->add_event_listener(OrbelEvent::SUCCESS, this, &Outcome::on_event);
        request->add_event_listener(OrbelEvent::FAIL, this, &Outcome::on_event);
        request->add_event_listener(OrbelEvent::TIMEOUT, this, &Outcome::on_event);
    }
    void on_event(platform::Event& e) {
        types.append(e.type());
        // The result and error are copied out here, so they stay readable after the request is
        // gone.
        if (OrbelRequest* r = OrbelRequest::of(e)) {
            result = r->result();
            error = r->error();
        }
    }
    QStringList types;
    // Empty means that no result was delivered, which differs from a result holding a JSON null.
    std::optional<QJsonValue> result;
    std::optional<QJsonObject> error;
};

// Hashes the UTF-8 bytes, so the six Cyrillic letters of "пароль" go in as twelve bytes, and gives
// lower-case hex.
QString md5(const QString& s) {
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

class TestOrbelApi : public QObject {
    Q_OBJECT
private slots:
    // If the site does not start, the failed check here keeps the test functions from running at
    // all.
    void initTestCase() { QVERIFY(_site.start()); }
    // Qt Test calls this before each test function and before each data row. Without it, the
    // request counts would include earlier requests, and a leftover session id would make the
    // builders send sid in place of trustKey.
    void init() {
        _site.site->clear_requests();
        OrbelApi::set_sid(std::nullopt);
    }

    void test_wire_format() {
        Shell shell(QSize(960, 640));
        Outcome outcome;
        auto request = OrbelApi::create_login_request(QStringLiteral("demo"), QStringLiteral("пароль"));
        outcome.watch(request.get());
        request->run();
        // run() only starts the exchange; this macro keeps the event loop turning until the reply
        // has been handled.
        QTRY_COMPARE(outcome.types.size(), 1);
        const auto received = _site.site->requests();
        QCOMPARE(received.size(), 1);
        const auto& r = received.first();
        QCOMPARE(r.http_method, QStringLiteral("POST"));
        QCOMPARE(r.path, QStringLiteral("/api/json/-/OrbelMobileBroadcast/1.0/"));
        QCOMPARE(r.content_type, QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(r.command, QStringLiteral("orbel.auth.auth.user"));
        QCOMPARE(r.params.value(QStringLiteral("login")).toString(), QStringLiteral("demo"));
        QCOMPARE(r.params.value(QStringLiteral("password")).toString(), md5(QStringLiteral("пароль")));
        // Compared as a JSON value, so a missing member or the text "false" would fail here.
        QCOMPARE(r.params.value(QStringLiteral("genAuthTicket")), QJsonValue(false));
        // init() removed the session id, so the request has to authenticate with the trust key.
        QVERIFY(r.params.contains(QStringLiteral("trustKey")));
        QVERIFY(!r.params.contains(QStringLiteral("sid")));
        // The body is the envelope itself, with a null id.
        const QJsonObject envelope = QJsonDocument::fromJson(request->http_request().body).object();
        // A missing member would read as Undefined, which is not equal to Null, so this also
        // proves that id is present.
        QCOMPARE(envelope.value(QStringLiteral("id")), QJsonValue(QJsonValue::Null));
        QCOMPARE(envelope.value(QStringLiteral("method")).toString(), QStringLiteral("orbel.auth.auth.user"));
        QCOMPARE(request->http_request().url.query(), QStringLiteral("lang=rus"));
    }

    // Neither request is run: the body is already complete once the builder returns. Setting the
    // session id between the two builds shows that a request made earlier keeps its trustKey and
    // does not pick up the new sid.
    void test_authentication_member_fixed_when_built() {
        auto built_without = OrbelApi::create_sid_request();
        OrbelApi::set_sid(QStringLiteral("s-1"));
        auto built_with = OrbelApi::create_sid_request();
        const auto params = [](const std::shared_ptr<OrbelRequest>& r) {
            return QJsonDocument::fromJson(r->http_request().body).object().value(QStringLiteral("params")).toObject();
        };
        QVERIFY(params(built_without).contains(QStringLiteral("trustKey")));
        QVERIFY(!params(built_without).contains(QStringLiteral("sid")));
        QCOMPARE(params(built_with).value(QStringLiteral("sid")).toString(), QStringLiteral("s-1"));
        QVERIFY(!params(built_with).contains(QStringLiteral("trustKey")));
    }

    // The key is the MD5 of a fixed name, the UTC date and the configured password, joined without
    // separators.
    void test_trust_key_changes_at_utc_midnight() {
        platform::VirtualClock clock(QDateTime(QDate(2026, 12, 23), QTime(23, 59, 59), Qt::UTC));
        const QString dev_pass = app::Settings::dev_pass();
        QCOMPARE(OrbelApi::trust_key(), md5(QStringLiteral("OrbelMobileBroadcast2026-12-23") + dev_pass));
        // 1000 ms takes 23:59:59 to midnight, so the date part moves from 2026-12-23 to 2026-12-24
        // and the key with it.
        clock.advance(1000);
        QCOMPARE(OrbelApi::trust_key(), md5(QStringLiteral("OrbelMobileBroadcast2026-12-24") + dev_pass));
    }

    // The rows fix the order of the decision. A usable result wins, even beside an error; without
    // one, an error object gives FAIL; the remaining replies count as TIMEOUT. Empty objects and
    // arrays are usable results, while 0 and false are not.
    void test_replies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("result object") << QByteArray(q("{'result':{'a':1}}")) << OrbelEvent::SUCCESS;
        QTest::newRow("empty result object") << QByteArray(q("{'result':{}}")) << OrbelEvent::SUCCESS;
        QTest::newRow("empty result array") << QByteArray(q("{'result':[]}")) << OrbelEvent::SUCCESS;
        QTest::newRow("result and error") << QByteArray(q("{'result':1,'error':{'code':5}}")) << OrbelEvent::SUCCESS;
        QTest::newRow("error") << QByteArray(q("{'error':{'code':1035,'message':'m'}}")) << OrbelEvent::FAIL;
        QTest::newRow("result 0") << QByteArray(q("{'result':0}")) << OrbelEvent::TIMEOUT;
        QTest::newRow("result false") << QByteArray(q("{'result':false}")) << OrbelEvent::TIMEOUT;
        QTest::newRow("neither member") << QByteArray(q("{'x':1}")) << OrbelEvent::TIMEOUT;
        QTest::newRow("not json") << QByteArray("<html>oops</html>") << OrbelEvent::TIMEOUT;
        QTest::newRow("empty body") << QByteArray() << OrbelEvent::TIMEOUT;
        // The body is well-formed JSON whose text is 2097152 bytes long, so this row is about size
        // and not about syntax.
        QTest::newRow("far too large")
            << QByteArray(q("{'result':'")) + QByteArray(2 * 1024 * 1024, 'x') + QByteArray(q("'}"))
            << OrbelEvent::TIMEOUT;
    }
    void test_replies() {
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        Shell shell(QSize(960, 640));
        // The answer has to be queued before run(), under the same command name that the request
        // sends.
        _site.site->answer_next_raw(QStringLiteral("orbel.test.preved"), body);
        Outcome seen;
        QJsonObject params;
        auto request = std::make_shared<OrbelRequest>(QStringLiteral("orbel.test.preved"), params);
        seen.watch(request.get());
        request->run();
        // Checked before the event loop turns, so run() itself must have disabled the interface.
        QVERIFY(!shell.root->ui_enabled());  // the indicator shows while it runs
        QTRY_COMPARE(seen.types.size(), 1);
        QCOMPARE(seen.types.first(), outcome);
        QVERIFY(shell.root->ui_enabled());  // and hides at the end, whatever the outcome
        // Both directions are tested: in the "result and error" row the result must be set and the
        // error must stay empty, although the reply carried both.
        QCOMPARE(bool(seen.result), outcome == OrbelEvent::SUCCESS);
        QCOMPARE(bool(seen.error), outcome == OrbelEvent::FAIL);
    }

    void test_no_reply_in_time_then_late_reply_ignored() {
        Shell shell(QSize(960, 640));
        _site.site->stall_next(QStringLiteral("orbel.auth.get.sid"));
        Outcome seen;
        {
            auto request = OrbelApi::create_sid_request();
            seen.watch(request.get());
            request->run();  // the request keeps itself alive
        }
        // The clock may move only once the request has reached the site; otherwise the test would
        // not cover a reply that is held back there.
        QTRY_COMPARE(_site.site->requests().size(), 1);
        // The limit is 20000 ms: nothing may happen at 19999, and the next millisecond must
        // deliver the event at once, without the event loop being polled.
        shell.clock.advance(19999);
        QVERIFY(seen.types.isEmpty());
        shell.clock.advance(1);
        QCOMPARE(seen.types, QStringList{OrbelEvent::TIMEOUT});
        QVERIFY(shell.root->ui_enabled());
        _site.site->release_stalled();
        // A later request's answer comes after the late one would have.
        Outcome after;
        auto next = OrbelApi::create_sid_request();
        after.watch(next.get());
        next->run();
        QTRY_COMPARE(after.types.size(), 1);
        QCOMPARE(seen.types, QStringList{OrbelEvent::TIMEOUT});
    }

    void test_transport_failure_is_a_timeout() {
        Shell shell(QSize(960, 640));
        // Listening without a port number lets the system pick a free one. After close() nobody
        // listens there, so the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Read before close(), because a server that is not listening reports port 0.
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(_site.point_at(QStringLiteral("127.0.0.1:%1").arg(port)));
        Outcome seen;
        auto request = OrbelApi::create_sid_request();
        seen.watch(request.get());
        request->run();
        // The shell's clock is not advanced, so this event comes from the failed connection and
        // not from the 20000 ms limit.
        QTRY_COMPARE(seen.types, QStringList{OrbelEvent::TIMEOUT});
        QVERIFY(shell.root->ui_enabled());
        // The site object is shared, so later tests need it pointed back at the real fixture host.
        QVERIFY(_site.point_at(_site.site->host()));
    }

    // An API error is still an answer, so it counts as live and shows no message; only silence
    // until the time limit does both.
    void test_liveness_check_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("message");
        QTest::newRow("answer") << QString() << true << false;
        QTest::newRow("api error still means alive") << QStringLiteral("fail") << true << false;
        QTest::newRow("time-out") << QStringLiteral("stall") << false << true;
    }
    void test_liveness_check() {
        QFETCH(QString, fault);
        QFETCH(bool, live);
        QFETCH(bool, message);
        Shell shell(QSize(960, 640));
        const QString command = QStringLiteral("orbel.test.preved");
        if (fault == QLatin1String("fail"))
            _site.site->fail_next(command, 5002, QStringLiteral("disabled"));
        if (fault == QLatin1String("stall"))
            _site.site->stall_next(command);
        shell.root->set_ui_enabled(false);  // a login under way
        OrbelApi::check_api_live();
        QVERIFY(shell.root->ui_enabled());  // the check hides the indicator at its start
        // As in the time-out test, the request must have arrived before the clock is advanced by
        // the full 20000 ms.
        QTRY_COMPARE(_site.site->requests().size(), 1);
        QCOMPARE(_site.site->requests().first().params.value(QStringLiteral("message")).toString(),
                 QStringLiteral("OrbelLiveCheck"));
        if (fault == QLatin1String("stall"))
            shell.clock.advance(20000);
        QTRY_COMPARE(shell.root->inet_live(), live);
        QCOMPARE(shell.shown_error().isEmpty(), !message);
        if (message)
            QCOMPARE(shell.shown_error(), QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже."));
        // Lets go of the reply held in the "stall" row, so that it does not linger in the shared
        // site.
        _site.site->release_stalled();
    }

    void test_builders_send_their_parameters() {
        Shell shell(QSize(960, 640));
        OrbelApi::set_sid(QStringLiteral("not-a-real-session"));
        // The order of this list matters: the checks below find each request by its index, 0 for
        // the broadcast request up to 3 for the ban.
        for (const auto& request :
             {OrbelApi::create_broadcast_request(QStringLiteral("demo")),
              OrbelApi::create_login_vk_request(QStringLiteral("vk-token"), QStringLiteral("42")),
              OrbelApi::create_login_fb_request(QStringLiteral("fb-token")),
              OrbelApi::create_ban_request(QStringLiteral("troll"), QStringLiteral("плохие слова"))})
            request->run(true);
        // All four must have arrived before the indexing below is valid.
        QTRY_COMPARE(_site.site->requests().size(), 4);
        const auto r = _site.site->requests();
        // Comparing JSON values also checks the types: the texts "true" and "1" would fail.
        QCOMPARE(r[0].params.value(QStringLiteral("fetchTotal")), QJsonValue(true));
        QCOMPARE(r[0].params.value(QStringLiteral("maxCount")), QJsonValue(1));
        QCOMPARE(r[1].params.value(QStringLiteral("socialNetworkName")).toString(), QStringLiteral("vk"));
        QCOMPARE(r[1].params.value(QStringLiteral("userId")).toString(), QStringLiteral("42"));
        QCOMPARE(r[2].params.value(QStringLiteral("socialNetworkName")).toString(), QStringLiteral("fb"));
        QCOMPARE(r[3].command, QStringLiteral("orbel.user.ignore"));
        QCOMPARE(r[3].params.value(QStringLiteral("text")).toString(), QStringLiteral("плохие слова"));
    }

private:
    SiteFixture _site;
};

// The class is declared in a .cpp file, so the generated moc code has to be included after it.
QTEST_MAIN(TestOrbelApi)
#include "tst_orbel_api.moc"
