// What the site reads from outside before any command runs: its configuration,
// the bytes of a connection and the bodies of requests.
#include "devsite/Config.h"
#include "devsite/RequestBody.h"
#include "devsite/RequestLimiter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using devsite::Config;
using devsite::RequestBody;
using devsite::RequestLimiter;
using Verdict = RequestLimiter::Verdict;

// Table-driven tests that feed good, borderline and broken input to the request limiter, the body
// parsers and the configuration reader. Qt Test pairs a slot ending in _data with the slot of the
// same name without it: the first fills rows, the second runs once per row and reads its columns
// with QFETCH. Rows share no state, since each run builds its own limiter or parses its own bytes.
// The macro above all lets a Verdict travel in such a column, because Qt keeps the cells as
// registered meta types.
Q_DECLARE_METATYPE(RequestLimiter::Verdict)

namespace {

// The body really has the declared length, so the request is complete as built. Lines in extra
// land before Content-Length and must bring their own CRLF. With length 0 the text holds "Length:
// 0", which several rows replace to declare something else.
QByteArray post(qint64 length, const QByteArray& extra = {}) {
    return "POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           "Content-Length: " + QByteArray::number(length) + "\r\n\r\n" + QByteArray(qsizetype(length), 'b');
}

// A file that cannot be opened reads as empty bytes, so the caller sees the failure only when it
// uses the content.
QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDevsiteParsers : public QObject {
    Q_OBJECT
private slots:
    void test_limiter_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<Verdict>("verdict");
        const qint64 cap = RequestLimiter::MAX_BODY_BYTES;
        // This row and the next pin the border: exactly MAX_BODY_BYTES passes, one byte more does
        // not.
        QTest::newRow("body at the cap") << post(cap) << Verdict::Pass;
        QTest::newRow("body over the cap") << post(cap + 1) << Verdict::BodyTooLarge;
        // 99999999999 does not fit in 32 bits, and no body byte follows, so the verdict has to
        // come from the head alone.
        QTest::newRow("a declared length far over, nothing sent")
            << post(0).replace("Length: 0", "Length: 99999999999") << Verdict::BodyTooLarge;
        // Without a Content-Length the request counts as having no body.
        QTest::newRow("no body") << QByteArray("GET /static/bwtest.bin?0.5 HTTP/1.1\r\nHost: x\r\n\r\n")
                                 << Verdict::Pass;
        // Lines ending in a lone line feed are accepted too, and the head still ends at the empty
        // line, leaving "ok" as the two body bytes.
        QTest::newRow("bare line feeds")
            << QByteArray("GET / HTTP/1.1\nHost: x\nContent-Length: 2\n\nok") << Verdict::Pass;
        // The filler value alone is 16384 bytes, so its name and the other lines push the head
        // past 16 KiB.
        QTest::newRow("head over 16 KiB")
            << post(1, "X-Filler: " + QByteArray(16 * 1024, 'a') + "\r\n") << Verdict::HeadTooLarge;
        // No line end ever comes, so the limit must hold for an unfinished line and not only for a
        // completed head.
        QTest::newRow("endless head line") << QByteArray(20000, 'G') << Verdict::HeadTooLarge;
        // The head also carries Content-Length: 0, yet the transfer coding decides the verdict.
        QTest::newRow("chunked") << post(0, "Transfer-Encoding: chunked\r\n") << Verdict::LengthRequired;
        // The extra line says 5 and the helper adds 4. Two different lengths leave the end of the
        // body undecided, so neither is picked.
        QTest::newRow("two lengths that differ") << post(4, "Content-Length: 5\r\n") << Verdict::BadRequest;
        QTest::newRow("the same length twice") << post(4, "content-length: 4\r\n") << Verdict::Pass;
        // The leading digits must not be taken as 12 with the rest ignored.
        QTest::newRow("length not a number")
            << post(0).replace("Length: 0", "Length: 12a") << Verdict::BadRequest;
        QTest::newRow("negative length") << post(0).replace("Length: 0", "Length: -1") << Verdict::BadRequest;
        QTest::newRow("header without a colon") << post(0, "Broken header\r\n") << Verdict::BadRequest;
        // A body is counted, not read: a head inside it is only bytes.
        QTest::newRow("head-like bytes in a body")
            << post(0).replace("Length: 0", "Length: 30") + "Content-Length: 99999999\r\n\r\n"
            << Verdict::Pass;
        // The limiter has to count off the ten body bytes of the first request to find the second
        // head, whose length is one over the cap.
        QTest::newRow("second request on the connection too large")
            << post(10) + post(cap + 1) << Verdict::BodyTooLarge;
        // Each request is 60 bytes of head and 100 of body, 8000 bytes in all; a miscounted body
        // would shift every head after it.
        QTest::newRow("many small requests") << post(100).repeated(50) << Verdict::Pass;
        QTest::newRow("blank lines between requests") << post(3) + "\r\n\r\n" + post(3) << Verdict::Pass;
    }

    void test_limiter() {
        QFETCH(QByteArray, stream);
        QFETCH(Verdict, verdict);
        RequestLimiter whole;
        // The whole stream arrives in one call, so one feed may have to cross several heads and
        // bodies.
        QCOMPARE(whole.feed(stream), verdict);
        // The network cuts a stream anywhere: byte by byte it must read the same.
        RequestLimiter bytewise;
        // The loop stops at the first refusal, and the result of feed can be dropped because
        // verdict() keeps it.
        for (qsizetype i = 0; i < stream.size() && bytewise.verdict() == Verdict::Pass; ++i)
            bytewise.feed(QByteArrayView(stream).sliced(i, 1));
        QCOMPARE(bytewise.verdict(), verdict);
    }

    // A refusal is final for the limiter: a correct request fed afterwards still gets the first
    // verdict, not its own.
    void test_limiter_stays_refused() {
        RequestLimiter limiter;
        QCOMPARE(limiter.feed(post(0, "Transfer-Encoding: chunked\r\n")), Verdict::LengthRequired);
        QCOMPARE(limiter.feed(post(1)), Verdict::LengthRequired);
        QCOMPARE(RequestLimiter::http_status(Verdict::LengthRequired), 411);
        QCOMPARE(RequestLimiter::http_status(Verdict::BodyTooLarge), 413);
        QCOMPARE(RequestLimiter::http_status(Verdict::HeadTooLarge), 431);
    }

    void test_api_call_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("method"); // empty: refused
        QTest::addColumn<QJsonObject>("params");
        // The expected params shared by the rows that carry a trustKey.
        const QJsonObject key{{"trustKey", "k"}};
        QTest::newRow("envelope")
            << QByteArray("{\"method\":\"orbel.test.preved\",\"params\":{\"trustKey\":\"k\"},\"id\":null}")
            << "orbel.test.preved" << key;
        QTest::newRow("members in another order")
            << QByteArray("{\"id\":7,\"params\":{\"trustKey\":\"k\"},\"method\":\"m\"}") << "m" << key;
        QTest::newRow("no params") << QByteArray("{\"method\":\"m\"}") << "m" << QJsonObject();
        // A null params gives the same empty object as a missing one, while the array in the next
        // row is refused.
        QTest::newRow("params null") << QByteArray("{\"method\":\"m\",\"params\":null}") << "m"
                                     << QJsonObject();
        QTest::newRow("params an array")
            << QByteArray("{\"method\":\"m\",\"params\":[]}") << "" << QJsonObject();
        QTest::newRow("method a number") << QByteArray("{\"method\":1,\"params\":{}}") << "" << QJsonObject();
        QTest::newRow("method empty") << QByteArray("{\"method\":\"\",\"params\":{}}") << "" << QJsonObject();
        // Shows that 129 characters are refused; the longest name accepted is not pinned here.
        QTest::newRow("method too long")
            << QByteArray("{\"method\":\"" + QByteArray(129, 'm') + "\"}") << "" << QJsonObject();
        QTest::newRow("form fields") << QByteArray("method=m&params=x") << "" << QJsonObject();
        QTest::newRow("an array") << QByteArray("[{\"method\":\"m\"}]") << "" << QJsonObject();
        QTest::newRow("empty") << QByteArray() << "" << QJsonObject();
        QTest::newRow("cut short") << QByteArray("{\"method\":\"m\",\"params\":{\"trustKey\":") << ""
                                   << QJsonObject();
        QTest::newRow("deep nesting")
            << QByteArray("{\"method\":\"m\",\"params\":") + QByteArray(100000, '[') << "" << QJsonObject();
        // The JSON is well formed and its one value is already 65536 bytes, so size is the only
        // ground for refusal.
        QTest::newRow("over 64 KiB") << QByteArray("{\"method\":\"m\",\"params\":{\"p\":\"") +
                                            QByteArray(64 * 1024, 'x') + "\"}}"
                                     << "" << QJsonObject();
    }

    void test_api_call() {
        QFETCH(QByteArray, body);
        QFETCH(QString, method);
        QFETCH(QJsonObject, params);
        QString error;
        const auto call = RequestBody::parse_api_call(body, &error);
        // An empty method column marks a refusal, which works because an empty method name is
        // itself refused.
        QCOMPARE(call.has_value(), !method.isEmpty());
        // A refused body must come with an error text. The return keeps the empty optional from
        // being dereferenced below.
        if (!call) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(call->method, method);
        QCOMPARE(call->params, params);
    }

    void test_form_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QJsonObject>("fields");
        QTest::newRow("address lookup")
            << QByteArray("ticket=ab12&sid=cd34&webcamname=Front+camera&ktulhu=1") << true
            << QJsonObject{
                   {"ticket", "ab12"}, {"sid", "cd34"}, {"webcamname", "Front camera"}, {"ktulhu", "1"}};
        // Escapes are decoded after the split, so %26 and %3D stay inside the value instead of
        // ending it, and %2B gives a plus where a bare plus gives a space.
        QTest::newRow("escapes") << QByteArray("t=%D0%AF%26%3D&s=a%2Bb") << true
                                 << QJsonObject{{"t", QStringLiteral("Я&=")}, {"s", "a+b"}};
        QTest::newRow("first of a name wins")
            << QByteArray("sid=one&sid=two") << true << QJsonObject{{"sid", "one"}};
        // A name without "=" gets an empty value, the empty pair between the ampersands is
        // skipped, and "=v" is kept under an empty name.
        QTest::newRow("name only, empty pairs")
            << QByteArray("flag&&=v") << true << QJsonObject{{"flag", ""}, {"", "v"}};
        // An empty form is accepted with no fields, so acceptance needs a column of its own.
        QTest::newRow("empty") << QByteArray() << true << QJsonObject();
        // All 65 pairs have the same name, so pairs are counted before duplicates are dropped.
        QTest::newRow("too many fields") << QByteArray("a=1&").repeated(65) << false << QJsonObject();
        QTest::newRow("over 64 KiB") << QByteArray("a=") + QByteArray(64 * 1024, 'x') << false
                                     << QJsonObject();
    }

    void test_form() {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(QJsonObject, fields);
        const auto parsed = RequestBody::parse_form(body);
        QCOMPARE(parsed.has_value(), accepted);
        if (parsed)
            QCOMPARE(RequestBody::to_json(*parsed), fields);
    }

    // Checks the configuration files in the source tree against each other and against
    // Config::for_tests(), so a change to one of them has to be carried into the others.
    void test_demo_configuration() {
        const QByteArray text = read_file(QStringLiteral(ORBEL_SOURCE_DIR "/config/devsite/local.json"));
        QString error;
        const auto config = Config::from_json(text, &error);
        QVERIFY2(config, qPrintable(error));
        QCOMPARE(config->http_port, quint16(8380));
        QCOMPARE(config->rtmp_port, quint16(1935));
        QCOMPARE(config->rubrics.size(), 5);
        const devsite::UserConfig* demo = config->user(QStringLiteral("demo"));
        // The lookup returns a pointer, so it is checked before the members are read.
        QVERIFY(demo);
        QCOMPARE(demo->password, QStringLiteral("demo12345"));
        QCOMPARE(demo->nick, QStringLiteral("Демо"));
        QVERIFY(demo->broadcast.has_value());
        // The demo data must also keep a member without a broadcast.
        QVERIFY(std::any_of(config->users.begin(), config->users.end(),
                            [](const devsite::UserConfig& u) { return !u.broadcast; }));
        // The application's local deployment must open this site's API.
        const QJsonObject deployment =
            QJsonDocument::fromJson(
                read_file(QStringLiteral(ORBEL_SOURCE_DIR "/config/deployment/local.json")))
                .object();
        QCOMPARE(config->dev_pass, deployment.value(QStringLiteral("dev_pass")).toString());
        QCOMPARE(QStringLiteral("127.0.0.1:%1").arg(config->http_port),
                 deployment.value(QStringLiteral("server")).toString());

        const Config tests = Config::for_tests();
        QCOMPARE(tests.dev_pass, config->dev_pass);
        // Port 0 leaves the choice of a free port to the system, so test runs do not collide with
        // a running site.
        QCOMPARE(tests.http_port, quint16(0));
        QCOMPARE(tests.users.size(), config->users.size());
    }

    void test_configuration_refused_data() {
        QTest::addColumn<QByteArray>("json");
        // These two members are the valid base to which with() adds one more, so the added member
        // is the only reason for a refusal.
        const QByteArray rubrics = R"("rubrics":[{"id":1,"name":"Разное"}])";
        const QByteArray pass = R"("dev_pass":"0123456789abcdef0123456789abcdef")";
        auto with = [&](const QByteArray& members) {
            return "{" + pass + "," + rubrics + "," + members + "}";
        };
        QTest::newRow("not JSON") << QByteArray("dev_pass=1");
        QTest::newRow("no developer password") << QByteArray("{" + rubrics + "}");
        QTest::newRow("password in capitals")
            << QByteArray(R"({"dev_pass":"0123456789ABCDEF0123456789ABCDEF",)" + rubrics + "}");
        QTest::newRow("no rubrics") << QByteArray("{" + pass + "}");
        QTest::newRow("rubric id twice")
            << QByteArray("{" + pass + R"(,"rubrics":[{"id":1,"name":"a"},{"id":1,"name":"b"}]})");
        QTest::newRow("rubric id a text")
            << QByteArray("{" + pass + R"(,"rubrics":[{"id":"1","name":"a"}]})");
        // 70000 is above 65535 and must not wrap round to 4464 when narrowed to 16 bits.
        QTest::newRow("port out of range") << with(R"("http_port":70000)");
        // A fraction is refused, not cut down to 1935.
        QTest::newRow("port with a fraction") << with(R"("rtmp_port":1935.5)");
        QTest::newRow("developer id with a slash") << with(R"("dev_id":"../admin")");
        QTest::newRow("media application with a slash") << with(R"("media_app":"live/x")");
        QTest::newRow("media server with a path") << with("\"media_server\":\"rtmp:/" "/127.0.0.1:1935/live\"");
        QTest::newRow("media server over http") << with("\"media_server\":\"http:/" "/127.0.0.1:1935\"");
        // Logins are compared without regard to case, so these two are the same member.
        QTest::newRow("login twice, in two letter cases") << with(
            R"("users":[{"login":"demo","password":"p","nick":"n"},{"login":"Demo","password":"q","nick":"m"}])");
        QTest::newRow("member without a password") << with(R"("users":[{"login":"demo","nick":"n"}])");
        // The base defines only rubric 1, so 9 points nowhere.
        QTest::newRow("broadcast in an unknown rubric")
            << with(R"("users":[{"login":"demo","password":"p","nick":"n","broadcast":{"rubric_id":9}}])");
        QTest::newRow("broadcast state 7")
            << with(R"("users":[{"login":"demo","password":"p","nick":"n","broadcast":{"state":7}}])");
        QTest::newRow("VK token without the account")
            << with(R"("users":[{"login":"demo","password":"p","nick":"n","vk_token":"t"}])");
        // Both members are complete apart from sharing the token. The two raw strings join into
        // one array.
        QTest::newRow("one Facebook token for two members")
            << with(R"("users":[{"login":"a","password":"p","nick":"n","fb_token":"t"},)"
                    R"({"login":"b","password":"p","nick":"n","fb_token":"t"}])");
        QTest::newRow("test file of no bytes") << with(R"("bandwidth_file_bytes":0)");
    }

    void test_configuration_refused() {
        QFETCH(QByteArray, json);
        QString error;
        // A refusal must also fill the error text, which is what a person starting the site gets
        // to see.
        QVERIFY(!Config::from_json(json, &error));
        QVERIFY(!error.isEmpty());
    }
};

// Runs without a GUI application object. The moc output is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestDevsiteParsers)
#include "tst_devsite_parsers.moc"
