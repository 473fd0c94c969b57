// Our Facebook client against the stand-in dialog and Graph over https: the
// mobile login in a page, the session restored from the credential store (or,
// without a keyring, not at all), Graph calls and their failures, logout.
#include "app/DebugCapture.h"
#include "support/FormBrowser.h"

#include "devsite/Config.h"
#include "devsite/FbPages.h"
#include "devsite/Site.h"
#include "platform/VirtualClock.h"
#include "platform/fb/FbClient.h"
#include "platform/fb/FbSession.h"
#include "platform/net/ExtraTrust.h"
#include "platform/net/HttpLoad.h"

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using platform::FbClient;

namespace {

// Sessions are stored under this id, so forgetting and loading one must use the same value as the
// login.
const QString APP_ID = QStringLiteral("2000002");
// The order matters: the dialog address lists them joined by a comma in just this order.
const QStringList PERMISSIONS{QStringLiteral("publish_stream"), QStringLiteral("offline_access")};

// What a callback was given, once it has run.
struct Outcome {
    // Tells "not answered yet" from "answered with a failure": a refused call sets this and leaves
    // result empty.
    bool called = false;
    std::optional<QJsonObject> result;
    // The lambda writes through this, so the Outcome has to stay alive and in place until the
    // callback has run.
    FbClient::Callback callback() {
        return [this](const std::optional<QJsonObject>& r) {
            called = true;
            result = r;
        };
    }
};

// Only the exact value 1 counts. Unset or anything else means no keyring, and then a restart must
// restore nothing.
bool expect_keyring() {
    return qgetenv("ORBEL_EXPECT_KEYRING") == "1";
}

} // namespace

class TestFbClient : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Built anew for each test, so its recorded requests and posts belong to the running test
    // alone.
    std::unique_ptr<devsite::Site> _site;

    // The dialog's login in a page, answered with the action.
    Outcome log_in(FormBrowser& page, const QString& action,
                   const QString& password = QStringLiteral("newbie12345")) {
        Outcome outcome;
        FbClient::mobile_login(outcome.callback(), PERMISSIONS, &page);
        // An error ends the wait as well as a finished load, so a page that fails does not cost
        // the full five seconds. If neither comes, the Outcome goes back with called still false.
        if (!QTest::qWaitFor([&] { return page.loads_completed == 1 || page.errors > 0; }, 5000))
            return outcome;
        page.submit({{QStringLiteral("login"), QStringLiteral("newbie")},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("action"), action}});
        (void)QTest::qWaitFor([&] { return outcome.called; }, 5000);
        // Returned whether or not the callback ran in time, so callers look at called or result.
        return outcome;
    }

    // Looks through everything the site has received in this test. It tells that a request arrived
    // at some point, not how often or when.
    bool received(const QString& command) const {
        for (const auto& r : _site->requests())
            if (r.command == command)
                return true;
        return false;
    }

    // The link with its ? and & and the Cyrillic message would be damaged by wrong form encoding;
    // the login test compares both with what the site received.
    Outcome feed(const QString& message = QStringLiteral("Онлайн-трансляция: Вечер")) {
        Outcome outcome;
        FbClient::api(QStringLiteral("/me/feed"), "POST",
                      {{QStringLiteral("link"), QStringLiteral("http://site/b/1?x=1&y=2")},
                       {QStringLiteral("message"), message}},
                      outcome.callback());
        return outcome;
    }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        // Moves the data directory into the temporary one, so the user's own data stays out of it
        // and the search for a leaked token has a known place to look.
        qputenv("XDG_DATA_HOME", _dir.filePath(QStringLiteral("data")).toUtf8());
        // The credential store is not part of the temporary directory, so a session left by an
        // interrupted run has to be removed explicitly.
        platform::FbSession::forget(APP_ID);
    }

    // Order matters: the site must be running before its fingerprint and host can be used, and the
    // client is reset before it is configured and started.
    void init() {
        _site = std::make_unique<devsite::Site>(devsite::Config::for_tests());
        QString error;
        QVERIFY2(_site->start(&error), qPrintable(error));
        platform::ExtraTrust::set_fingerprints({QString::fromLatin1(_site->certificate_fingerprint())});
        // Drops connections kept open to the site of the previous test, which no longer exists.
        platform::HttpLoad::manager()->clearConnectionCache();
        FbClient::reset_for_tests();
        // The first host serves the dialog and the second the Graph; here one site plays both.
        FbClient::configure(_site->host(), _site->host());
        FbClient::init(APP_ID, nullptr);
    }

    // Qt Test runs this after a failed test too, so neither a session nor an accepted fingerprint
    // reaches the next one. The site goes last, after the client that talks to it has been reset.
    void cleanup() {
        FbClient::logout();
        FbClient::reset_for_tests();
        platform::FbSession::forget(APP_ID);
        platform::ExtraTrust::set_fingerprints({});
        _site.reset();
    }

    void test_dialog_address() {
        const QUrl url = FbClient::dialog_url(APP_ID, PERMISSIONS);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/dialog/oauth/"));
        const QUrlQuery q(url);
        QCOMPARE(q.queryItemValue(QStringLiteral("client_id")), APP_ID);
        QCOMPARE(q.queryItemValue(QStringLiteral("response_type")), QStringLiteral("token"));
        // Fully decoded, so the comparison does not depend on which characters the address wrote
        // as percent codes.
        QCOMPARE(q.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
                 QStringLiteral("publish_stream,offline_access"));
        QCOMPARE(q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                 FbClient::redirect_url());
    }

    // Three outcomes are told apart: not the redirect page (no value), the redirect page without a
    // token (empty value) and a token. In the first row T%2B1 has to come out as T+1, decoded
    // exactly once.
    void test_token_of_redirect_data() {
        QTest::addColumn<QString>("address"); // HOST stands for the web host
        QTest::addColumn<bool>("is_redirect");
        QTest::addColumn<QString>("token");
        QTest::newRow("token") << "https://HOST/connect/login_success.html#access_token=T%2B1&expires_in=0"
                               << true << "T+1";
        QTest::newRow("refused") << "https://HOST/connect/login_success.html#error=access_denied" << true
                                 << "";
        QTest::newRow("empty fragment") << "https://HOST/connect/login_success.html#" << true << "";
        // This is the right page, but only the fragment counts, so the token in the query is
        // ignored.
        QTest::newRow("token in the query only")
            << "https://HOST/connect/login_success.html?access_token=T" << true << "";
        // This row and the next two each break a single part of the address, scheme, path or host;
        // the token they carry must not be accepted.
        QTest::newRow("plain http") << "http://HOST/connect/login_success.html#access_token=T" << false << "";
        QTest::newRow("another page") << "https://HOST/dialog/oauth/#access_token=T" << false << "";
        QTest::newRow("another host")
            << "https://evil.test/connect/login_success.html#access_token=T" << false << "";
    }

    void test_token_of_redirect() {
        QFETCH(QString, address);
        QFETCH(bool, is_redirect);
        QFETCH(QString, token);
        // HOST is filled in here because Qt Test runs the data function before init(), when the
        // site does not exist yet.
        const auto got =
            FbClient::token_of_redirect(QUrl(address.replace(QStringLiteral("HOST"), _site->host())));
        QCOMPARE(got.has_value(), is_redirect);
        if (got)
            QCOMPARE(*got, token);
    }

    // One pass through a first start without a session, a login, a post and a restart.
    void test_login_post_and_restored_session() {
        Outcome first_start;
        FbClient::init(APP_ID, first_start.callback());
        QTRY_VERIFY(first_start.called);
        // With nothing stored the callback still runs, only without a result.
        QVERIFY(!first_start.result);

        FormBrowser page;
        const Outcome login = log_in(page, QStringLiteral("allow"));
        QVERIFY(login.called);
        QVERIFY(login.result);
        const QString token = login.result->value(QStringLiteral("accessToken")).toString();
        QVERIFY(!token.isEmpty());
        QCOMPARE(FbClient::access_token(), token);

        Outcome posted = feed();
        QTRY_VERIFY(posted.called);
        QVERIFY(posted.result && posted.result->contains(QStringLiteral("id")));
        QCOMPARE(_site->social_posts().size(), 1);
        // The post carries no user name, so finding it here shows that the token was sent and
        // matched to its account.
        QCOMPARE(_site->social_posts()[0].login, QStringLiteral("newbie"));
        QCOMPARE(_site->social_posts()[0].link, QStringLiteral("http://site/b/1?x=1&y=2"));
        QCOMPARE(_site->social_posts()[0].message, QStringLiteral("Онлайн-трансляция: Вечер"));

        // The next run: the session comes back from the credential store, or
        // without a keyring not at all, and never from a plain file.
        FbClient::reset_for_tests();
        // A restart within the same process: reset, configure and init in the order used before
        // each test. There is no logout in between, since that would delete the stored session.
        FbClient::configure(_site->host(), _site->host());
        Outcome next_start;
        FbClient::init(APP_ID, next_start.callback());
        QTRY_VERIFY(next_start.called);
        // Checks both directions: with a keyring the session must come back, and without one a
        // restored session is a failure.
        QCOMPARE(next_start.result.has_value(), expect_keyring());
        if (expect_keyring())
            QCOMPARE(next_start.result->value(QStringLiteral("accessToken")).toString(), token);
        // Every file below the temporary directory is searched for the token as UTF-8 bytes; the
        // data directory lies inside it. A directory without files passes.
        QDirIterator files(_dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(token.toUtf8()), qPrintable(f.fileName()));
        }
    }

    void test_logout_forgets_and_gives_up_the_session() {
        FormBrowser page;
        const Outcome login = log_in(page, QStringLiteral("allow"));
        QVERIFY(login.result);
        Outcome out;
        FbClient::logout(out.callback(), FbClient::redirect_url());
        QTRY_VERIFY(out.called);
        // The token must already be gone once the callback has run, while the request to the site
        // may arrive later and is waited for separately.
        QCOMPARE(FbClient::access_token(), QString());
        QTRY_VERIFY(received(devsite::FbPages::LOGOUT));
        // Asks the credential store directly, since a cleared client alone would not show that the
        // stored copy is gone.
        QVERIFY(!platform::FbSession::load(APP_ID));

        // No session: the Graph call fails at once, and restarting restores nothing.
        Outcome posted = feed();
        QTRY_VERIFY(posted.called);
        QVERIFY(!posted.result);
        FbClient::reset_for_tests();
        Outcome start;
        FbClient::init(APP_ID, start.callback());
        QTRY_VERIFY(start.called);
        QVERIFY(!start.result);
    }

    void test_login_refused_or_failed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("denied") << "deny";
        QTest::newRow("the dialog redirects with an error") << "error_redirect";
        QTest::newRow("the dialog does not load") << "closed";
    }

    // Three ways to fail with one common end: the callback runs, without a result, and no token is
    // kept.
    void test_login_refused_or_failed() {
        QFETCH(QString, how);
        FormBrowser page;
        Outcome outcome;
        if (how == QLatin1String("deny")) {
            outcome = log_in(page, QStringLiteral("deny"));
        } else if (how == QLatin1String("error_redirect")) {
            // Set before the login starts, because it applies to the next dialog request. No form
            // is ever shown in this case, so log_in(), which submits one, is of no use.
            _site->fail_next(devsite::FbPages::DIALOG, 1, QStringLiteral("access_denied"));
            FbClient::mobile_login(outcome.callback(), PERMISSIONS, &page);
            QTRY_VERIFY(outcome.called);
        } else {
            // Only the dialog host changes, to a loopback port where normally nothing listens, so
            // the page cannot load. init() sets the host back for the next test.
            FbClient::configure(QStringLiteral("127.0.0.1:1"), _site->host());
            FbClient::mobile_login(outcome.callback(), PERMISSIONS, &page);
            QTRY_VERIFY(outcome.called);
        }
        QVERIFY(outcome.called);
        QVERIFY(!outcome.result);
        QCOMPARE(FbClient::access_token(), QString());
    }

    void test_page_gone_mid_login_ends_in_silence() {
        auto page = std::make_unique<FormBrowser>();
        Outcome outcome;
        FbClient::mobile_login(outcome.callback(), PERMISSIONS, page.get());
        // The dialog must have loaded first; otherwise the page would vanish before the login was
        // really under way.
        QTRY_COMPARE(page->loads_completed, 1);
        page.reset();
        // A callback that must not come cannot be waited for, so the event loop gets 50 ms in
        // which a late one would show.
        QTest::qWait(50);
        QVERIFY(!outcome.called);
        // Logout while a login runs drops it the same way.
        FormBrowser second;
        // The same Outcome serves again, as called is still false; a late callback from either
        // login would be caught.
        FbClient::mobile_login(outcome.callback(), PERMISSIONS, &second);
        QTRY_COMPARE(second.loads_completed, 1);
        FbClient::logout();
        second.submit({{QStringLiteral("login"), QStringLiteral("newbie")},
                       {QStringLiteral("password"), QStringLiteral("newbie12345")},
                       {QStringLiteral("action"), QStringLiteral("allow")}});
        // The allowing answer has gone through and the next page has loaded, so the login
        // succeeded on the site's side and only the client's logout keeps the token out.
        QTRY_COMPARE(second.loads_completed, 2);
        QTest::qWait(50);
        QVERIFY(!outcome.called);
        QCOMPARE(FbClient::access_token(), QString());
    }

    void test_graph_call_refused_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("Graph error") << "refuse";
        QTest::newRow("HTTP 500") << "500";
        QTest::newRow("garbage") << "raw";
        QTest::newRow("token the Graph does not know") << "token";
    }

    void test_graph_call_refused() {
        QFETCH(QString, fault);
        const QString command = devsite::FbPages::FEED;
        // Each fault is set for the next feed request, so it must come before feed(). The token
        // row sets none here: the site answers normally but does not know the token used.
        if (fault == QLatin1String("refuse"))
            _site->fail_next(command, 368, QStringLiteral("Blocked"));
        else if (fault == QLatin1String("500"))
            _site->fail_next(command, 500, QString());
        else if (fault == QLatin1String("raw"))
            _site->answer_next_raw(command, "{\"id\":");
        // A token passed to init() stands in for a login, so no page is needed.
        FbClient::init(APP_ID, nullptr,
                       fault == QLatin1String("token") ? QStringLiteral("forged")
                                                       : QStringLiteral("local-fb-token-newbie"));
        Outcome posted = feed();
        QTRY_VERIFY(posted.called);
        QVERIFY(!posted.result);
        // Holds for each row: a call reported as failed must not have left a post behind.
        QVERIFY(_site->social_posts().isEmpty());
    }

    void test_graph_call_times_out_on_virtual_time() {
        FbClient::init(APP_ID, nullptr, QStringLiteral("local-fb-token-newbie"));
        // Created before feed(), so that the timeout of the call runs on virtual time and the test
        // need not wait for real.
        platform::VirtualClock clock;
        _site->stall_next(devsite::FbPages::FEED);
        Outcome posted = feed();
        // Time moves only after the request has arrived, so the timeout strikes a call that is in
        // flight and not one still connecting.
        QTRY_VERIFY(received(devsite::FbPages::FEED));
        // Stops one millisecond short of the limit, where the call must still be open; the single
        // millisecond added below reaches it exactly.
        clock.advance(FbClient::GRAPH_TIMEOUT_MS - 1);
        // Real time, needed because the event loop has to run for a wrongly early callback to be
        // delivered.
        QTest::qWait(20);
        QVERIFY(!posted.called);
        clock.advance(1);
        QTRY_VERIFY(posted.called);
        QVERIFY(!posted.result);
        // Lets go of the held request before cleanup() takes the site down.
        _site->release_stalled();
    }

    void test_no_token_in_the_debug_output() {
        // Starts before the login, so that everything the client prints from then on is captured.
        DebugCapture debug_output;
        FormBrowser page;
        const Outcome login = log_in(page, QStringLiteral("allow"));
        QVERIFY(login.result);
        const QString token = login.result->value(QStringLiteral("accessToken")).toString();
        // Makes the feed call fail, so that messages about errors are searched for the token along
        // with those of login and logout.
        _site->fail_next(devsite::FbPages::FEED, 500, QString());
        Outcome posted = feed();
        QTRY_VERIFY(posted.called);
        FbClient::logout();
        QVERIFY(!DebugCapture::text().contains(token));
    }
};

QTEST_GUILESS_MAIN(TestFbClient)
#include "tst_fb_client.moc"
