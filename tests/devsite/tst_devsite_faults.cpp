// The site's fault controls, in process and under /_dev/, the bandwidth test
// file, the transport's limits and the executable.
#include "SiteClient.h"

#include "devsite/Config.h"
#include "devsite/Site.h"
#include "platform/VirtualClock.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using devsite::Config;
using devsite::Site;

namespace {

// Builds a request as bytes, for cases where the test must control the headers itself. The port
// appears only in the Host header and does not choose where the request goes. Each line in
// extra_headers must end with its own CRLF, because Content-Length follows immediately.
QByteArray http_post(const QByteArray& path, const QByteArray& body, const QByteArray& extra_headers = {},
                     quint16 port = 0) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + extra_headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// Arms a fault on the site, by a direct call or by a POST under /_dev/, then makes the affected
// request and looks at what the client receives. Most tests follow with an ordinary call, to show
// that the fault was used up and the site still answers. Tests of timing either measure real time
// loosely or move a VirtualClock by exact steps.
class TestDevsiteFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<Site> _site;
    // Must be released before _site, from which it was built; start() and cleanup() both keep to
    // that order.
    std::unique_ptr<SiteClient> _client;

    SiteClient& c() { return *_client; }

    // Also called from inside tests that need other settings, so it has to cope with a running
    // site. The old client goes first. The assignment then destroys the old site, and only after
    // that does the new one start.
    void start(const Config& config = Config::for_tests()) {
        _client.reset();
        _site = std::make_unique<Site>(config);
        QString error;
        QVERIFY2(_site->start(&error), qPrintable(error));
        _client = std::make_unique<SiteClient>(*_site);
    }

    // Returns as soon as the call is sent, without waiting for a reply. Tests can thus have a held
    // call open while they make others, and must call SiteClient::wait() before reading the
    // result.
    std::shared_ptr<SiteClient::Load> preved() {
        return c().send_api(QStringLiteral("orbel.test.preved"), SiteClient::keyed({}));
    }

    QByteArray api_path() const { return "/api/json/-/OrbelMobileBroadcast/1.0/?lang=rus"; }

    // The API call as a request body, for tests that write the HTTP request by hand and so do not
    // go through SiteClient::api().
    QByteArray envelope(const QString& method, const QJsonObject& params) const {
        return QJsonDocument(QJsonObject{{QStringLiteral("method"), method},
                                         {QStringLiteral("params"), params},
                                         {QStringLiteral("id"), QJsonValue::Null}})
            .toJson(QJsonDocument::Compact);
    }

private slots:
    void init() { start(); }

    void cleanup() {
        _client.reset();
        _site.reset();
    }

    // Two faults for one command are used in the order they were set, one per call. The third call
    // then has to succeed, which also proves that the first two created nothing: a member with a
    // broadcast would be refused another.
    void test_fail_next_skips_the_command_once() {
        const QString sid = c().log_in(QStringLiteral("newbie"), QStringLiteral("newbie12345"));
        const QJsonObject create{{QStringLiteral("sid"), sid},
                                 {QStringLiteral("title"), QStringLiteral("Трансляция с телефона")},
                                 {QStringLiteral("rubricId"), 11}};
        _site->fail_next(QStringLiteral("orbel.broadcast.create"), 1050, QStringLiteral("Нет такого"));
        _site->fail_next(QStringLiteral("orbel.broadcast.create"), 5002, QString());
        const QJsonObject first = c().api(QStringLiteral("orbel.broadcast.create"), create);
        // The whole error object is compared, so the code and the message must both arrive as
        // given, with nothing added.
        QCOMPARE(first.value(QStringLiteral("error")).toObject(),
                 QJsonObject({{QStringLiteral("code"), 1050},
                              {QStringLiteral("message"), QStringLiteral("Нет такого")}}));
        QVERIFY(!_site->user_has_broadcast(QStringLiteral("newbie")));
        QCOMPARE(code_of(c().api(QStringLiteral("orbel.broadcast.create"), create)), 5002);
        // Other commands are not touched, and the third create goes through.
        QVERIFY(c().api(QStringLiteral("orbel.test.preved"), SiteClient::keyed({}))
                    .contains(QStringLiteral("result")));
        QVERIFY(c().api(QStringLiteral("orbel.broadcast.create"), create).contains(QStringLiteral("result")));
        QVERIFY(_site->user_has_broadcast(QStringLiteral("newbie")));
    }

    // A fault takes the shape of the endpoint it hits: a code and message at the top level for the
    // list, a bare false for the address, and an HTTP failure for the test file.
    void test_fail_next_outside_the_api() {
        _site->fail_next(Site::LIST_ENDPOINT, 1048, QStringLiteral("Закрыто"));
        auto list = c().get(QStringLiteral("/broadcast/json/list/?from=0&maxCount=10"));
        QVERIFY(SiteClient::wait(list));
        QCOMPARE(list->json(), QJsonObject({{QStringLiteral("code"), 1048},
                                            {QStringLiteral("message"), QStringLiteral("Закрыто")}}));

        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        const QString ticket =
            _site->broadcast_of(QStringLiteral("demo")).value(QStringLiteral("viewTicket")).toString();
        // The endpoint's refusal has no room for a code, so the 1 given here does not show in the
        // answer. Session and ticket are the owner's, which leaves the fault as the only cause of
        // the false.
        _site->fail_next(Site::ADDRESS_ENDPOINT, 1, QString());
        auto address = c().post_form(QStringLiteral("/broadcast/view/url/?ktulhu=1"),
                                     {{QStringLiteral("ticket"), ticket}, {QStringLiteral("sid"), sid}});
        QVERIFY(SiteClient::wait(address));
        QCOMPARE(address->value(), QJsonValue(false));

        // For a plain file the number acts as an HTTP status, and the client reports the load as
        // failed.
        _site->fail_next(Site::TEST_FILE, 500, QString());
        auto file = c().get(QStringLiteral("/static/bwtest.bin?0.25"));
        QVERIFY(SiteClient::wait(file));
        QVERIFY(file->failed);
    }

    // A stall without a duration lasts until release_stalled(). It holds back the reply and not
    // the work, as the use of the issued session at the end shows.
    void test_stall_until_released() {
        _site->stall_next(QStringLiteral("orbel.auth.get.sid"));
        auto held = c().send_api(QStringLiteral("orbel.auth.get.sid"), SiteClient::keyed({}));
        // A later call on another connection is answered while the first waits.
        auto other = preved();
        QVERIFY(SiteClient::wait(other));
        QVERIFY(!held->done);
        // The held call is in the log already, together with the one that was answered, so
        // requests are logged when they arrive and not when they are answered.
        QCOMPARE(_site->requests().size(), 2);
        _site->release_stalled();
        QVERIFY(SiteClient::wait(held));
        const QString sid = held->json()[QStringLiteral("result")][QStringLiteral("sid")].toString();
        // The call was carried out when it came: the session it issued is good.
        QCOMPARE(code_of(c().api(QStringLiteral("orbel.auth.get.sid"), {{QStringLiteral("sid"), sid}})),
                 3000);
    }

    // Checks both sides of the limit: still held at 4999 ms and released at 5000. The time is
    // virtual, so the test does not really take five seconds.
    void test_stall_for_a_time_runs_on_platform_time() {
        platform::VirtualClock clock;
        _site->stall_next(QStringLiteral("orbel.test.preved"), 5000);
        auto held = preved();
        auto other = c().send_api(QStringLiteral("orbel.broadcast.rubric.list"), SiteClient::keyed({}));
        // A completed call sent after the held one shows that the site has been reading its
        // connections. The clock must not move before the stall has begun, or the 5000 ms would be
        // counted from a later moment.
        QVERIFY(SiteClient::wait(other));
        clock.advance(4999);
        // Another round trip, to give a reply released too early the time to arrive before "done"
        // is checked.
        auto later = c().send_api(QStringLiteral("orbel.broadcast.rubric.list"), SiteClient::keyed({}));
        QVERIFY(SiteClient::wait(later));
        QVERIFY(!held->done);
        clock.advance(1);
        QVERIFY(SiteClient::wait(held));
        QVERIFY(held->json().contains(QStringLiteral("result")));
    }

    // Bodies that a client must survive although they are no proper answer. The first three are
    // delivered as they are; the last, at 3 MiB, exceeds the client's cap and ends as a failed
    // load.
    void test_raw_answers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("transport_error"); // the client's reply cap is 1 MiB
        QTest::newRow("not JSON") << QByteArray("<html>502 Bad Gateway</html>") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("neither member") << QByteArray(R"({"id":null})") << false;
        QTest::newRow("huge") << QByteArray(3 * 1024 * 1024, ' ') << true;
    }

    void test_raw_answers() {
        QFETCH(QByteArray, body);
        QFETCH(bool, transport_error);
        _site->answer_next_raw(QStringLiteral("orbel.test.preved"), body);
        auto load = preved();
        QVERIFY(SiteClient::wait(load));
        QCOMPARE(load->failed, transport_error);
        // When the transfer succeeds the body must be unchanged, byte for byte, even if it is
        // empty or not JSON.
        if (!transport_error)
            QCOMPARE(load->body, body);
        // The raw answer applies to one call. The next must be a normal reply, also after the
        // oversized one that broke off.
        auto next = preved();
        QVERIFY(SiteClient::wait(next));
        QVERIFY(next->json().contains(QStringLiteral("result")));
    }

    // A dropped reply has to reach the client as a transport failure, and not as an empty success.
    // The next call shows that the loss was limited to one reply.
    void test_drop_breaks_the_reply_off() {
        _site->drop_next(QStringLiteral("orbel.test.preved"));
        auto dropped = preved();
        QVERIFY(SiteClient::wait(dropped));
        QVERIFY(dropped->failed);
        auto next = preved();
        QVERIFY(SiteClient::wait(next));
        QVERIFY(!next->failed);
    }

    // Measures the limited transfer in real time, then lifts the limit and fetches the file again.
    // The size is set before the site starts, while the rate can be changed on the running site.
    void test_test_file_at_a_set_rate() {
        Config config = Config::for_tests();
        config.bandwidth_file_bytes = 60000;
        start(config);
        _site->set_bandwidth(100000);
        QElapsedTimer elapsed;
        elapsed.start();
        auto file = c().get(QStringLiteral("/static/bwtest.bin?0.8125"));
        QVERIFY(SiteClient::wait(file, 10000));
        const qint64 ms = elapsed.elapsed();
        QVERIFY(!file->failed);
        // 60000 bytes at 100000 bytes per second take 600 ms; the full size shows that the limit
        // slows the file down without cutting it short.
        QCOMPARE(file->body.size(), 60000);
        // 0.6 s at the set rate; loosely, for a busy machine.
        QVERIFY2(ms >= 450 && ms < 5000, qPrintable(QString::number(ms)));
        QCOMPARE(_site->requests().last().path, QStringLiteral("/static/bwtest.bin"));
        // The query is a bare number without "=", so it is logged as a parameter name and looked
        // up as a key.
        QVERIFY(_site->requests().last().params.contains(QStringLiteral("0.8125")));

        // Zero means no limit, not a standstill.
        _site->set_bandwidth(0);
        elapsed.restart();
        auto fast = c().get(QStringLiteral("/static/bwtest.bin?0.5"));
        QVERIFY(SiteClient::wait(fast));
        // Both fetches must give the same bytes, although the numbers in their queries differ.
        QCOMPARE(fast->body, file->body);
        // The lower bound of the limited run serves as the upper bound here, so the two
        // measurements cannot overlap.
        QVERIFY(elapsed.elapsed() < 450);
    }

    // The same limit checked exactly. 50000 bytes at 100000 per second take 500 ms, of which the
    // first 20 ms, or 2000 bytes, are sent at once. That leaves 48000 bytes, or 480 ms.
    void test_test_file_follows_virtual_time() {
        Config config = Config::for_tests();
        config.bandwidth_file_bytes = 50000;
        config.bandwidth_bytes_per_second = 100000;
        start(config);
        platform::VirtualClock clock;
        // A round trip on another connection: whatever was written by then has arrived.
        auto settle = [this] { return SiteClient::wait(preved()); };
        auto file = c().get(QStringLiteral("/static/bwtest.bin?0.1"));
        // Makes sure the file request has reached the site before the clock moves, as time that
        // passes earlier would not count towards the transfer.
        QVERIFY(settle());
        QVERIFY(!file->done);
        // The first 20 ms go at once; the rest at 100 bytes per millisecond.
        clock.advance(470);
        // By now 2000 + 470 * 100 = 49000 bytes may have gone out, so the file must still be
        // incomplete.
        QVERIFY(settle());
        QVERIFY(!file->done);
        // The last 10 ms release the remaining 1000 bytes and bring the total to 50000.
        clock.advance(10);
        QVERIFY(SiteClient::wait(file));
        QCOMPARE(file->body.size(), 50000);
    }

    // Goes through the controls as an outside tool would use them and checks each by its effect on
    // an ordinary call or on the site's state. After that come the masked log and the requests
    // that must be refused.
    void test_dev_controls() {
        const quint16 port = _site->http_port();
        // Reports success only if the POST was both answered and not failed, so a refused control
        // fails at once and not later through a missing effect.
        auto control = [&](const QString& what, const QByteArray& body = {}) {
            const auto load = c().post(QStringLiteral("/_dev/") + what, body);
            return SiteClient::wait(load) && !load->failed;
        };
        // The message is percent-encoded UTF-8 and must come back decoded, as the comparison below
        // shows.
        QVERIFY(control(QStringLiteral(
            "fail?command=orbel.test.preved&code=5002&message=%D0%9F%D0%B0%D1%83%D0%B7%D0%B0")));
        QCOMPARE(c().api(QStringLiteral("orbel.test.preved"), SiteClient::keyed({}))
                     .value(QStringLiteral("error"))
                     .toObject(),
                 QJsonObject(
                     {{QStringLiteral("code"), 5002}, {QStringLiteral("message"), QStringLiteral("Пауза")}}));

        // The command is named in the query, while the POST body is the raw answer itself, so it
        // needs no escaping.
        QVERIFY(control(QStringLiteral("raw?command=orbel.test.preved"), "not json"));
        auto raw = preved();
        QVERIFY(SiteClient::wait(raw));
        QCOMPARE(raw->body, QByteArray("not json"));

        QVERIFY(control(QStringLiteral("stall?command=orbel.test.preved")));
        auto held = preved();
        // Any completed request would do here; it gives a reply that was not held the time to
        // arrive.
        QVERIFY(SiteClient::wait(c().get(QStringLiteral("/_dev/requests"))));
        QVERIFY(!held->done);
        QVERIFY(control(QStringLiteral("release")));
        QVERIFY(SiteClient::wait(held));

        QVERIFY(control(QStringLiteral("bandwidth?bytes_per_second=40000")));
        QCOMPARE(_site->bandwidth(), 40000);

        // The log as served: every secret masked, and the controls themselves absent.
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        auto log = c().get(QStringLiteral("/_dev/requests"));
        QVERIFY(SiteClient::wait(log));
        // The log is searched as raw bytes, so a secret is found wherever it stands, not just in
        // the parameter that normally carries it. The password is looked for as its MD5 digest.
        for (const QString& secret :
             {sid, SiteClient::md5(QStringLiteral("demo12345")),
              SiteClient::keyed({})[QStringLiteral("trustKey")].toString(), SiteClient::DEV_PASS})
            QVERIFY2(!log->body.contains(secret.toUtf8()), qPrintable(secret));
        const QJsonArray entries = QJsonDocument::fromJson(log->body).array();
        // The log served over HTTP has as many entries as the one in process. The last entry
        // belongs to log_in(), so no other API call may be placed between that and the fetch of
        // the log.
        QCOMPARE(entries.size(), _site->requests().size());
        const QJsonObject auth = entries.last()[QStringLiteral("params")].toObject();
        QCOMPARE(auth.value(QStringLiteral("password")).toString(), QStringLiteral("***"));
        QCOMPARE(auth.value(QStringLiteral("sid")).toString(), QStringLiteral("***"));
        // Only the secrets are masked; the login stays readable, so the log is still of use.
        QCOMPARE(auth.value(QStringLiteral("login")).toString(), QStringLiteral("demo"));
        for (const Site::Request& r : _site->requests())
            QVERIFY(!r.path.startsWith(QLatin1String("/_dev/")));

        auto broadcast = c().get(QStringLiteral("/_dev/broadcast?login=demo"));
        QVERIFY(SiteClient::wait(broadcast));
        QCOMPARE(broadcast->json(), _site->broadcast_of(QStringLiteral("demo")));
        QVERIFY(control(QStringLiteral("remove_broadcast?login=demo")));
        QVERIFY(!_site->user_has_broadcast(QStringLiteral("demo")));
        QVERIFY(control(QStringLiteral("clear_requests")));
        QVERIFY(_site->requests().isEmpty());

        // Changes only by POST, and only from tools on this machine, not from a web page.
        const QByteArray fail_path = "/_dev/fail?command=orbel.test.preved&code=1";
        // The GET carries the correct Host, so the method is the one thing wrong with it.
        QCOMPARE(SiteClient::statuses(c().raw("GET " + fail_path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                              QByteArray::number(port) + "\r\n\r\n")),
                 QList<int>{405});
        // An Origin header is what a browser adds when a page sends such a request, so its
        // presence alone brings 403 although the Host is right.
        QCOMPARE(
            SiteClient::statuses(c().raw(http_post(fail_path, {}, "Origin: http://evil.example\r\n", port))),
            QList<int>{403});
        // Here the Host header names port 80 instead of the site's own port, and that mismatch is
        // enough for 403.
        QCOMPARE(SiteClient::statuses(c().raw(http_post(fail_path, {}, {}, 80))), QList<int>{403});
        // Had any of the three refused requests armed the fault, this call would get code 1 and
        // not a result.
        QVERIFY(c().api(QStringLiteral("orbel.test.preved"), SiteClient::keyed({}))
                    .contains(QStringLiteral("result")));
    }

    // Each row is a complete byte stream and the statuses it must produce, in order.
    void test_request_limits_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("statuses");
        const QByteArray path = "/api/json/-/OrbelMobileBroadcast/1.0/?lang=rus";
        const QByteArray call = envelope(QStringLiteral("orbel.test.preved"), SiteClient::keyed({}));
        // Pads the call to exactly 65536 bytes with trailing spaces, which JSON allows. It is
        // still a valid call at the cap, and one more space makes the 65537 bytes of the next row.
        const QByteArray at_cap = call + QByteArray(64 * 1024 - call.size(), ' ');
        QTest::newRow("body at the cap") << http_post(path, at_cap) << QList<int>{200};
        QTest::newRow("one byte over") << http_post(path, at_cap + ' ') << QList<int>{413};
        QTest::newRow("a megabyte") << http_post(path, QByteArray(1024 * 1024, 'x')) << QList<int>{413};
        QTest::newRow("head over 16 KiB")
            << http_post(path, call, "X-Filler: " + QByteArray(17000, 'a') + "\r\n") << QList<int>{431};
        // A chunked request has no Content-Length, and the site answers 411 instead of decoding
        // the chunks.
        QTest::newRow("chunked body")
            << QByteArray("POST " + path +
                          " HTTP/1.1\r\nHost: x\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
            << QList<int>{411};
        // Both requests are written together, so the site must find the end of the first by its
        // length and keep the remaining bytes for the second.
        QTest::newRow("two calls on one connection")
            << http_post(path, call) + http_post(path, call) << QList<int>{200, 200};
    }

    void test_request_limits() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, statuses);
        QCOMPARE(SiteClient::statuses(c().raw(bytes, int(statuses.size()))), statuses);
        // Requests refused for their size or form must not reach the log, so its length equals the
        // number of 200 answers: two in the last row and none in those that expect an error.
        const qsizetype answered = std::count(statuses.begin(), statuses.end(), 200);
        QCOMPARE(_site->requests().size(), answered);
        // A new call must still work, whatever the row sent before it.
        QVERIFY(c().api(QStringLiteral("orbel.test.preved"), SiteClient::keyed({}))
                    .contains(QStringLiteral("result")));
    }

    void test_listens_on_127_0_0_1_only() {
        // Tells a refusal from silence: if neither signal comes within five seconds the result is
        // false, so the checks below that expect a refusal fail on a timeout.
        auto refused = [](const QHostAddress& address, quint16 port) {
            QTcpSocket socket;
            bool connected = false, failed = false;
            connect(&socket, &QTcpSocket::connected, [&] { connected = true; });
            connect(&socket, &QTcpSocket::errorOccurred, [&] { failed = true; });
            socket.connectToHost(address, port);
            (void)QTest::qWaitFor([&] { return connected || failed; }, 5000);
            return failed && !connected;
        };
        // All of 127/8 reaches this machine, but only 127.0.0.1 is bound.
        QVERIFY(!refused(QHostAddress::LocalHost, _site->http_port()));
        QVERIFY(refused(QHostAddress(QStringLiteral("127.0.0.2")), _site->http_port()));
        QVERIFY(refused(QHostAddress::LocalHostIPv6, _site->http_port()));
        QVERIFY(refused(QHostAddress(QStringLiteral("127.0.0.2")), _site->rtmp_port()));
        QVERIFY(_site->host() == QStringLiteral("127.0.0.1:%1").arg(_site->http_port()));
    }

    // The port is taken by the site from init(), so start() must return false and name the port in
    // its error.
    void test_busy_port_is_reported() {
        Config config = Config::for_tests();
        config.http_port = _site->http_port();
        Site second(config);
        QString error;
        QVERIFY(!second.start(&error));
        QVERIFY(error.contains(QString::number(config.http_port)));
    }

    // Runs the site as a separate process and holds it to what a calling script depends on: one
    // line of JSON with the ports on standard output, notes on standard error, a clean exit when
    // terminated, and code 2 when the configuration cannot be read.
    void test_executable() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("site.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"dev_pass": "0123456789abcdef0123456789abcdef", "http_port": 0, "rtmp_port": 0,
                     "rubrics": [{"id": 3, "name": "Разное"}],
                     "users": [{"login": "demo", "password": "demo12345", "nick": "Демо"}]})");
        // Closing writes out the buffered text, which the process started below has to find
        // complete.
        file.close();

        QProcess process;
        process.start(QStringLiteral(ORBEL_DEVSITE_BIN), {QStringLiteral("--config"), file.fileName()});
        QVERIFY(process.waitForStarted(5000));
        // The ports are set to 0 in the configuration, so the real ones are known only from this
        // line. Waiting for a whole line avoids parsing half of it.
        QVERIFY(QTest::qWaitFor([&] { return process.canReadLine(); }, 10000));
        const QByteArray line = process.readLine();
        QVERIFY(line.endsWith('\n'));
        const QJsonObject ports = QJsonDocument::fromJson(line).object();
        // keys() returns the names sorted, so the comparison does not depend on the order in which
        // they were printed.
        QCOMPARE(ports.keys(), QStringList({QStringLiteral("http"), QStringLiteral("rtmp")}));
        const int http = ports.value(QStringLiteral("http")).toInt();
        QVERIFY(http > 0 && http < 65536);
        QVERIFY(ports.value(QStringLiteral("rtmp")).toInt() > 0);

        // There is no Site object in this process to build the client from, so it is given the
        // port alone.
        SiteClient client{quint16(http)};
        const QJsonObject rubrics =
            client.api(QStringLiteral("orbel.broadcast.rubric.list"), SiteClient::keyed({}));
        // A single rubric, as in the file written above, shows that the configuration was used in
        // place of a built-in list.
        QCOMPARE(rubrics[QStringLiteral("result")][QStringLiteral("rubrics")].toArray().size(), 1);
        const QString sid = client.log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        QVERIFY(!sid.isEmpty());

        process.terminate(); // SIGTERM
        QVERIFY(process.waitForFinished(5000));
        // A process killed by the signal would be reported as CrashExit, so this requires the
        // program to handle SIGTERM and finish by itself.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // readLine() has already taken the line with the ports, so this shows that nothing else
        // was written to standard output.
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        // It tells what it served, and no secret of it.
        const QByteArray told = process.readAllStandardError();
        // Confirms first that requests are reported at all; with an empty output the search for
        // secrets below would prove nothing.
        QVERIFY(told.contains("orbel.auth.auth.user"));
        for (const QString& secret : {sid, SiteClient::md5(QStringLiteral("demo12345")),
                                      SiteClient::keyed({})[QStringLiteral("trustKey")].toString()})
            QVERIFY(!told.contains(secret.toUtf8()));

        // The named file does not exist in the temporary directory. Standard output must stay
        // empty, so that a caller waiting for the ports does not take an error text for them.
        QProcess bad;
        bad.start(QStringLiteral(ORBEL_DEVSITE_BIN),
                  {QStringLiteral("--config"), dir.filePath(QStringLiteral("none"))});
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2);
        QCOMPARE(bad.readAllStandardOutput(), QByteArray());
    }
};

// As a console test it needs no display. The QCoreApplication it creates also serves the sockets
// and the child processes.
QTEST_GUILESS_MAIN(TestDevsiteFaults)
#include "tst_devsite_faults.moc"
