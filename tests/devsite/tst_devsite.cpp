// The site's JSON API envelope, the trust key and the sessions and logins,
// over real HTTP against an in-process site.
#include "SiteClient.h"

#include "devsite/Config.h"
#include "devsite/Site.h"
#include "platform/Clock.h"
#include "platform/VirtualClock.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using devsite::Config;
using devsite::Site;

// QTest runs init() and cleanup() around each data row, not once per function, so each row talks
// to its own Site object. The functions ending in _data only fill the table, and QTest calls them
// before init(), when there is no site yet.
class TestDevsite : public QObject {
    Q_OBJECT

    std::unique_ptr<Site> _site;
    std::unique_ptr<SiteClient> _client;

    SiteClient& c() { return *_client; }

    // The parameters are taken by value, so the caller's object stays as it was; a sid already in
    // them is replaced.
    QJsonObject with_sid(const QString& sid, QJsonObject params = {}) {
        params.insert(QStringLiteral("sid"), sid);
        return params;
    }

private slots:
    void initTestCase() {
        // Far from UTC, so that a key taken from the local date fails the day boundary.
        qputenv("TZ", "VLA-10");
        // A POSIX TZ offset counts westward, so -10 means ten hours ahead of UTC. tzset() makes
        // the C library take up the new value.
        tzset();
    }

    void init() {
        // The site must be started before the client is made, because the client reads the port
        // once, in its constructor. If the start fails, QVERIFY2 leaves init() with _client still
        // null, which the reset in cleanup() accepts.
        _site = std::make_unique<Site>(Config::for_tests());
        QString error;
        QVERIFY2(_site->start(&error), qPrintable(error));
        _client = std::make_unique<SiteClient>(*_site);
    }

    void cleanup() {
        _client.reset();
        _site.reset();
    }

    // The auth column holds a word that the test turns into a trust key or a session id. A row
    // with a raw body sends just those bytes, so its auth word has no effect. Code 0 stands for a
    // reply with a result and no error.
    void test_authentication_and_envelope_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("auth");
        QTest::addColumn<QString>("dev_id");
        QTest::addColumn<QByteArray>("raw_body");
        QTest::addColumn<int>("code");
        const QString preved = QStringLiteral("orbel.test.preved");
        const QString dev = SiteClient::DEV_ID;
        QTest::newRow("today's key") << preved << "today" << dev << QByteArray() << 0;
        QTest::newRow("rubrics with today's key") << "orbel.broadcast.rubric.list"
                                                  << "today" << dev << QByteArray() << 0;
        QTest::newRow("yesterday's key") << preved << "yesterday" << dev << QByteArray() << 1002;
        // The digest is written in lower-case hex, and the same digits in upper case must be
        // refused: the key is compared as text.
        QTest::newRow("key in capitals") << preved << "capitals" << dev << QByteArray() << 1002;
        QTest::newRow("no key, no session") << preved << "none" << dev << QByteArray() << 1002;
        // A session id that is sent but unknown has a code of its own, apart from the 1002 for a
        // request with no credentials.
        QTest::newRow("session never issued") << preved << "unknown sid" << dev << QByteArray() << 1005;
        QTest::newRow("issued session") << preved << "sid" << dev << QByteArray() << 0;
        // Only the id in the URL differs here. The trust key is still the right one for DEV_ID, so
        // 1030 can come only from the path.
        QTest::newRow("other developer id") << preved << "today"
                                            << "SomeoneElse" << QByteArray() << 1030;
        // The key is good, so the error has to be about the method and not about access.
        QTest::newRow("unknown method") << "orbel.videos.list"
                                        << "today" << dev << QByteArray() << 1001;
        QTest::newRow("form fields, not JSON")
            << preved << "today" << dev << QByteArray("method=orbel.test.preved") << 1000;
        // This is valid JSON with a known method; the array in place of the params object is its
        // one defect.
        QTest::newRow("params not an object")
            << preved << "today" << dev
            << QByteArray(R"({"method":"orbel.test.preved","params":[1],"id":null})") << 1000;
    }

    void test_authentication_and_envelope() {
        QFETCH(QString, method);
        QFETCH(QString, auth);
        QFETCH(QString, dev_id);
        QFETCH(QByteArray, raw_body);
        QFETCH(int, code);
        const QDate today = platform::Clock::now().date();
        // The "none" row matches no branch below and goes out with the message alone.
        QJsonObject params{{QStringLiteral("message"), QStringLiteral("OrbelLiveCheck")}};
        if (auth == QLatin1String("today"))
            params.insert(QStringLiteral("trustKey"), SiteClient::trust_key(today));
        else if (auth == QLatin1String("yesterday"))
            params.insert(QStringLiteral("trustKey"), SiteClient::trust_key(today.addDays(-1)));
        else if (auth == QLatin1String("capitals"))
            params.insert(QStringLiteral("trustKey"), SiteClient::trust_key(today).toUpper());
        else if (auth == QLatin1String("unknown sid"))
            params.insert(QStringLiteral("sid"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        else if (auth == QLatin1String("sid"))
            params.insert(QStringLiteral("sid"), c().open_session());

        std::shared_ptr<SiteClient::Load> load;
        // send_api() can build only a well-formed envelope, so the malformed bodies are posted
        // directly, to the same URL it would use for DEV_ID.
        if (raw_body.isEmpty()) {
            load = c().send_api(method, params, dev_id);
        } else {
            platform::HttpRequest request;
            request.url = QUrl(c().url(QStringLiteral("/api/json/-/OrbelMobileBroadcast/1.0/?lang=rus")));
            request.method = "POST";
            request.body = raw_body;
            load = c().send(request);
        }
        // The wait comes first because failed is still false while a load is running.
        QVERIFY(SiteClient::wait(load));
        QVERIFY(!load->failed);
        const QJsonObject reply = load->json();
        // The envelope was sent with a null id, and the reply must hold the key with a null value,
        // in errors as well as in results.
        QVERIFY(reply.contains(QStringLiteral("id")));
        QVERIFY(reply.value(QStringLiteral("id")).isNull());
        // A reply holds either a result or an error, so each branch also checks that the other key
        // is absent.
        if (code == 0) {
            QVERIFY(reply.value(QStringLiteral("result")).isObject());
            QVERIFY(!reply.contains(QStringLiteral("error")));
        } else {
            QCOMPARE(code_of(reply), code);
            QVERIFY(!error_of(reply).value(QStringLiteral("message")).toString().isEmpty());
            QVERIFY(!reply.contains(QStringLiteral("result")));
        }
    }

    void test_rubrics_and_request_log() {
        // The parameters are kept in a variable because the request log is compared with them
        // below, trust key included.
        const QJsonObject params = SiteClient::keyed({});
        const QJsonArray rubrics = result_of(c().api(QStringLiteral("orbel.broadcast.rubric.list"), params))
                                       .value(QStringLiteral("rubrics"))
                                       .toArray();
        // Each rubric becomes one string, such as "17 Спорт", so that a single comparison covers
        // ids, names, order and count.
        QStringList seen;
        for (const QJsonValue& r : rubrics)
            seen << QStringLiteral("%1 %2")
                        .arg(r[QStringLiteral("id")].toInt())
                        .arg(r[QStringLiteral("name")].toString());
        QCOMPARE(seen, QStringList({QStringLiteral("11 Общение"), QStringLiteral("12 Музыка"),
                                    QStringLiteral("15 Путешествия"), QStringLiteral("17 Спорт"),
                                    QStringLiteral("23 Игры")}));

        const Site::Request last = _site->requests().last();
        // The logged path stops before the query, though the request was sent with ?lang=rus.
        QCOMPARE(last.path, QStringLiteral("/api/json/-/OrbelMobileBroadcast/1.0/"));
        QCOMPARE(last.http_method, QStringLiteral("POST"));
        QCOMPARE(last.command, QStringLiteral("orbel.broadcast.rubric.list"));
        QCOMPARE(last.params, params);
        // send_api() sets no content type, so the JSON body is logged with the form type, and the
        // site must read it as JSON all the same.
        QCOMPARE(last.content_type, QByteArray("application/x-www-form-urlencoded"));
        _site->clear_requests();
        QVERIFY(_site->requests().isEmpty());
    }

    void test_trust_key_follows_the_utc_day() {
        const QDate day(2026, 3, 1);
        // The clock starts one second before midnight UTC. With the time zone set in
        // initTestCase() the local time is then 09:59:59 on 2 March, so a site that went by the
        // local date would refuse the first key below.
        platform::VirtualClock clock(QDateTime(day, QTime(23, 59, 59), Qt::UTC));
        // The key is made from the day passed in and not from the clock, so the same two keys can
        // be tried on both sides of midnight.
        auto preved = [this](const QDate& key_day) {
            return c().api(QStringLiteral("orbel.test.preved"),
                           {{QStringLiteral("trustKey"), SiteClient::trust_key(key_day)}});
        };
        // code_of() gives -1 when the envelope has no error code, which is how an accepted key
        // shows here.
        QCOMPARE(code_of(preved(day)), -1);
        QCOMPARE(code_of(preved(day.addDays(1))), 1002);
        // The step of 1000 ms crosses into 2 March, and the two answers must swap: the new day's
        // key is accepted and the old one refused, with no overlap.
        clock.advance(1000);
        QCOMPARE(code_of(preved(day.addDays(1))), -1);
        QCOMPARE(code_of(preved(day)), 1002);
    }

    void test_session_ids() {
        const QString first = c().open_session();
        const QString second = c().open_session();
        QVERIFY(is_hex(first, 32));
        QVERIFY(first != second);
        // A new session belongs to nobody until a login binds it, and sid_user() then gives an
        // empty string.
        QCOMPARE(_site->sid_user(first), QString());
        // A session already open is not opened again; one never issued is stale.
        QCOMPARE(code_of(c().api(QStringLiteral("orbel.auth.get.sid"), with_sid(first))), 3000);
        QCOMPARE(code_of(c().api(QStringLiteral("orbel.auth.get.sid"),
                                 with_sid(QStringLiteral("ffffffffffffffffffffffffffffffff")))),
                 1005);
    }

    // The site_login column serves twice: it is the login named in the reply and the owner of the
    // session afterwards. It is empty in the rows that must fail.
    void test_login_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password"); // sent as its MD5 digest
        QTest::addColumn<bool>("digest");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("site_login");
        QTest::newRow("demo") << "demo"
                              << "demo12345" << true << 0 << "demo";
        // The login is matched without regard to case, and the reply gives the site's own
        // spelling: DeMo comes back as demo.
        QTest::newRow("login in other letter case") << "DeMo"
                                                    << "demo12345" << true << 0 << "demo";
        QTest::newRow("second member") << "newbie"
                                       << "newbie12345" << true << 0 << "newbie";
        QTest::newRow("wrong password") << "demo"
                                        << "demo1234" << true << 1009 << "";
        // The right password sent as plain text counts as a wrong one, since the site expects the
        // digest.
        QTest::newRow("password not digested") << "demo"
                                               << "demo12345" << false << 1009 << "";
        // This password is valid for newbie, so the row shows that it is checked against the login
        // named in the request.
        QTest::newRow("other member's password") << "demo"
                                                 << "newbie12345" << true << 1009 << "";
        QTest::newRow("no such login") << "nobody"
                                       << "demo12345" << true << 1050 << "";
        QTest::newRow("empty login") << ""
                                     << "demo12345" << true << 1050 << "";
    }

    void test_login() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, digest);
        QFETCH(int, code);
        QFETCH(QString, site_login);
        const QString sid = c().open_session();
        // The call is made directly because log_in() always digests the password and drops the
        // error code, and this test needs control of both.
        const QJsonObject reply =
            c().api(QStringLiteral("orbel.auth.auth.user"),
                    {{QStringLiteral("sid"), sid},
                     {QStringLiteral("genAuthTicket"), false},
                     {QStringLiteral("login"), login},
                     {QStringLiteral("password"), digest ? SiteClient::md5(password) : password}});
        if (code == 0) {
            const QJsonObject user = result_of(reply).value(QStringLiteral("user")).toObject();
            QCOMPARE(user.value(QStringLiteral("login")).toString(), site_login);
            QVERIFY(!user.value(QStringLiteral("nick")).toString().isEmpty());
            // The request had genAuthTicket set to false, so no ticket may come back.
            QVERIFY(!result_of(reply).contains(QStringLiteral("authTicket")));
        } else {
            QCOMPARE(code_of(reply), code);
        }
        // Checked after failures too: a refused login must leave the session without an owner.
        QCOMPARE(_site->sid_user(sid), site_login);
    }

    void test_login_on_a_logged_in_session() {
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        // log_in() gives an empty string when the login fails, so this makes sure that the session
        // is bound before the second attempt.
        QVERIFY(!sid.isEmpty());
        const QJsonObject again =
            c().api(QStringLiteral("orbel.auth.auth.user"),
                    {{QStringLiteral("sid"), sid},
                     {QStringLiteral("login"), QStringLiteral("newbie")},
                     {QStringLiteral("password"), SiteClient::md5(QStringLiteral("newbie12345"))}});
        // The credentials of newbie are valid, so the refusal comes from the state of the session,
        // which must still belong to demo afterwards.
        QCOMPARE(code_of(again), 3007);
        QCOMPARE(_site->sid_user(sid), QStringLiteral("demo"));

        // With the trust key the credentials are checked, and no session is bound.
        const QJsonObject keyed =
            c().api(QStringLiteral("orbel.auth.auth.user"),
                    SiteClient::keyed(
                        {{QStringLiteral("genAuthTicket"), true},
                         {QStringLiteral("login"), QStringLiteral("newbie")},
                         {QStringLiteral("password"), SiteClient::md5(QStringLiteral("newbie12345"))}}));
        QCOMPARE(result_of(keyed)[QStringLiteral("user")][QStringLiteral("login")].toString(),
                 QStringLiteral("newbie"));
        // This request asked for a ticket, unlike those in test_login(), and gets one of 32
        // lower-case hex digits.
        QVERIFY(is_hex(result_of(keyed).value(QStringLiteral("authTicket")).toString(), 32));
    }

    // The two networks name the member differently. The vk rows carry a user id beside the token,
    // while the fb rows send the token alone, so there the token has to decide which login
    // results.
    void test_social_login_data() {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("user_id");
        QTest::addColumn<QString>("token"); // "granted:<network>:<login>" asks the site for one
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("site_login");
        QTest::newRow("vk, configured token") << "vk"
                                              << "100001"
                                              << "local-vk-token-demo" << 0 << "demo";
        QTest::newRow("vk, granted token") << "vk"
                                           << "100001"
                                           << "granted:vk:demo" << 0 << "demo";
        QTest::newRow("vk, wrong token") << "vk"
                                         << "100001"
                                         << "local-vk-token-guess" << 1025 << "";
        QTest::newRow("vk, no token") << "vk"
                                      << "100001"
                                      << "" << 1025 << "";
        // The token is a real one, granted for the same member but for the other network, so it
        // must be refused like a made-up one.
        QTest::newRow("vk, a Facebook token") << "vk"
                                              << "100001"
                                              << "granted:fb:demo" << 1025 << "";
        // The token is one that works for 100001, so 1050 is about the account id and is kept
        // apart from the 1025 for a bad token.
        QTest::newRow("vk, account linked to nobody") << "vk"
                                                      << "999"
                                                      << "local-vk-token-demo" << 1050 << "";
        QTest::newRow("fb, configured token") << "fb"
                                              << ""
                                              << "local-fb-token-newbie" << 0 << "newbie";
        QTest::newRow("fb, granted token") << "fb"
                                           << ""
                                           << "granted:fb:demo" << 0 << "demo";
        QTest::newRow("fb, a VK token") << "fb"
                                        << ""
                                        << "local-vk-token-demo" << 1025 << "";
        QTest::newRow("fb, no token") << "fb"
                                      << ""
                                      << "" << 1025 << "";
        // The token would be good for fb, so the code 1000 comes from the network name.
        QTest::newRow("unknown network") << "ok"
                                         << ""
                                         << "local-fb-token-newbie" << 1000 << "";
    }

    void test_social_login() {
        QFETCH(QString, network);
        QFETCH(QString, user_id);
        QFETCH(QString, token);
        QFETCH(int, code);
        QFETCH(QString, site_login);
        // The table is filled before the site exists, so a granted token can be asked for only
        // here. "granted:vk:demo" splits into three parts, of which parts[1] is the network vk and
        // parts[2] the login demo.
        if (token.startsWith(QLatin1String("granted:"))) {
            const QStringList parts = token.split(QLatin1Char(':'));
            token = _site->grant_social_token(parts[1], parts[2]);
            QVERIFY(!token.isEmpty());
        }
        const QString sid = c().open_session();
        QJsonObject params{{QStringLiteral("sid"), sid},
                           {QStringLiteral("socialNetworkName"), network},
                           {QStringLiteral("accessToken"), token}};
        // The key is left out for the other networks, not sent empty.
        if (network == QLatin1String("vk"))
            params.insert(QStringLiteral("userId"), user_id);
        const QJsonObject reply = c().api(QStringLiteral("orbel.auth.social.user"), params);
        if (code == 0)
            QCOMPARE(result_of(reply)[QStringLiteral("user")][QStringLiteral("login")].toString(),
                     site_login);
        else
            QCOMPARE(code_of(reply), code);
        // As with a password login, the session is bound on success and stays without an owner on
        // failure.
        QCOMPARE(_site->sid_user(sid), site_login);
    }
};

// The guiless main creates a QCoreApplication, which gives the sockets and QTest::qWaitFor() an
// event loop without needing a display. The moc file is included after it because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDevsite)
#include "tst_devsite.moc"
