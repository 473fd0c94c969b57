// The VK client: UrlParams, the address builders, logout, and the
// code-for-token exchange against the stand-in pages over https.
#include "DebugCapture.h"
#include "Log.h"
#include "Settings.h"
#include "model/BroadcastInfo.h"
#include "model/vkApiWrappers/IWebHost.h"
#include "model/vkApiWrappers/UrlParams.h"
#include "model/vkApiWrappers/VkApi.h"
#include "model/vkApiWrappers/VkTokenExchange.h"
#include "support/FormBrowser.h"

#include "devsite/Config.h"
#include "devsite/Site.h"
#include "devsite/VkPages.h"
#include "platform/IllegalOperationError.h"
#include "platform/VirtualClock.h"
#include "platform/net/ExtraTrust.h"
#include "platform/net/HttpLoad.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using app::UrlParams;
using app::VkApi;
using app::vkRequest;

namespace {

// The port is part of the host text, so addresses built from it carry a colon, which has to be
// escaped inside redirect_uri. Tests that call start_site() swap this host for the one the running
// site reports.
const QString HOST = QStringLiteral("vk.test:8443");

// Deployment settings naming a host for VK and, when given, the certificates trusted beyond the system's.
bool deploy(const QTemporaryDir& dir, const QString& host, const QStringList& trusted = {}) {
    // Both former hosts stay fixed whatever host is given, and the API host is the given one with
    // "api." in front. The address tests rely on telling these four apart.
    const QJsonObject deployment{
        {QStringLiteral("server"), host},
        {QStringLiteral("dev_pass"), QStringLiteral("0123456789abcdef0123456789abcdef")},
        {QStringLiteral("vk"),
         QJsonObject{{QStringLiteral("app_id"), QStringLiteral("1000001")},
                     {QStringLiteral("client_secret"), QStringLiteral("local-vk-client-secret")},
                     {QStringLiteral("oauth_host"), host},
                     {QStringLiteral("oauth_former_host"), QStringLiteral("vk-old.test")},
                     {QStringLiteral("api_host"), QStringLiteral("api.") + host},
                     {QStringLiteral("api_former_host"), QStringLiteral("api.vk-old.test")}}},
        {QStringLiteral("trusted_certificates"), QJsonArray::fromStringList(trusted)},
    };
    // WriteOnly truncates, so a second call with the same directory replaces the earlier settings
    // instead of adding to them.
    QFile file(dir.filePath(QStringLiteral("deployment.json")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(deployment).toJson());
    file.close();
    // load_deployment() reports through its text: an empty result means success, anything else
    // makes the helper return false.
    if (!app::Settings::load_deployment(file.fileName()).isEmpty())
        return false;
    // Must follow the load, since the list is read back from the settings just loaded. A call
    // without certificates passes an empty list and so withdraws whatever an earlier call had
    // trusted.
    platform::ExtraTrust::set_fingerprints(app::Settings::trusted_certificates());
    return true;
}

// The members of a record as "name=value" or "name" for one without a value, sorted.
QString members(const UrlParams& p, const QStringList& names) {
    // Names that are asked for but absent are skipped, and parameters that are present but not
    // asked for do not show up. Sorting makes the result independent of the order of names: code,
    // access_token and user_id come out with access_token first.
    QStringList out;
    for (const QString& n : names)
        if (p.has(n))
            out.append(p.value(n) ? n + QLatin1Char('=') + *p.value(n) : n);
    out.sort();
    return out.join(QLatin1Char(' '));
}

// A web view that only remembers what it was asked to load.
struct RecordingPage : platform::WebPage {
    QList<QUrl> loaded;
    void load(const QUrl& url) override { loaded.append(url); }
    void stop() override {}
    // Reports the last address asked for as if it had been reached at once, or an empty QUrl
    // before the first load.
    QUrl location() const override { return loaded.isEmpty() ? QUrl() : loaded.last(); }
};

// Hands out a web view it does not own; a null page stands for a browser screen without one.
struct Host : app::IWebHost {
    platform::WebPage* page = nullptr;
    platform::WebPage* loader() const override { return page; }
};

} // namespace

// Each test starts from settings naming HOST, a reset VkApi and a reset BroadcastInfo, because the
// client keeps its token, user id, shared flag and browser in static state. Tests of address
// building and logout need no more than that. Those that exchange a code call start_site() first,
// which runs a local https site and points the settings at it; authorised_redirect() then walks
// its login pages to get a real code, and VkTokenExchange answers through its two signals.
class TestVkApi : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Null until start_site() runs, and null again after cleanup(), so site_host() may be called
    // only in between.
    std::unique_ptr<devsite::Site> _site;

    QString site_host() const { return _site->host(); }

    // Through the stand-in's pages as a member would go, to the redirect page's address.
    QString authorised_redirect(const QString& response_type = QStringLiteral("code")) {
        FormBrowser page;
        page.load(QUrl(VkApi::create_login_request(response_type).to_string()));
        // loads_completed keeps counting across pages, so each step waits for the next total: 1
        // for the login form, 2 for the answer to it, 3 if there was a further page to confirm.
        if (!QTest::qWaitFor([&] { return page.loads_completed == 1; }, 5000))
            return QString();
        page.submit({{QStringLiteral("login"), QStringLiteral("demo")},
                     {QStringLiteral("password"), QStringLiteral("demo12345")},
                     {QStringLiteral("action"), QStringLiteral("allow")}});
        if (!QTest::qWaitFor([&] { return page.loads_completed == 2; }, 5000))
            return QString();
        // is_error() is true for the grant_access page, which here is a stop on the way and not a
        // failure: allowing once more leads on. Without that page the second load is already the
        // final one.
        if (VkApi::is_error(page.location().toString())) {
            page.submit({{QStringLiteral("action"), QStringLiteral("allow")}});
            if (!QTest::qWaitFor([&] { return page.loads_completed == 3; }, 5000))
                return QString();
        }
        // Fully encoded, so the escapes in the address survive. UrlParams does not decode, and the
        // code has to go on to the token request in its escaped form.
        return page.location().toString(QUrl::FullyEncoded);
    }

    // The order matters: the site is started first, then its host and certificate fingerprint go
    // into the settings, replacing the ones init() loaded. Without the fingerprint the exchange
    // fails at the handshake.
    void start_site() {
        _site = std::make_unique<devsite::Site>(devsite::Config::for_tests());
        QString error;
        QVERIFY2(_site->start(&error), qPrintable(error));
        QVERIFY(deploy(_dir, site_host(), {QString::fromLatin1(_site->certificate_fingerprint())}));
        // A connection kept from an earlier test must not stand in for a new handshake.
        platform::HttpLoad::manager()->clearConnectionCache();
    }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        // On Linux QStandardPaths takes the application data folder from this variable, so
        // whatever the client stores lands in the temporary directory. The last test searches that
        // folder.
        qputenv("XDG_DATA_HOME", _dir.filePath(QStringLiteral("data")).toUtf8());
    }

    // QtTest runs this before every test function and again before every data row, so a row never
    // sees the token or title of the one before.
    void init() {
        QVERIFY(deploy(_dir, HOST));
        VkApi::reset_for_tests();
        app::BroadcastInfo::reset_for_tests();
    }

    // Runs after a failed test too, so neither a running site nor its trusted certificate carries
    // over into the next one.
    void cleanup() {
        VkApi::reset_for_tests();
        _site.reset();
        platform::ExtraTrust::set_fingerprints({});
    }

    void test_url_params_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("members"); // of code, access_token, user_id, error, a, x
        QTest::newRow("code flow: the query") << "http://h/blank.html?code=7a"
                                              << "code=7a";
        // expires_in is in the address but not among the names asked for, so the expected text
        // leaves it out.
        QTest::newRow("token flow: the fragment")
            << "http://h/blank.html#access_token=T&expires_in=0&user_id=9"
            << "access_token=T user_id=9";
        // Once there is a fragment the query is not read at all: code=C is absent from the result,
        // not merely placed after the token.
        QTest::newRow("fragment over query") << "http://h/blank.html?code=C#access_token=T"
                                             << "access_token=T";
        // The "#" alone is enough to shut out the query, even with nothing after it.
        QTest::newRow("empty fragment, a query before it") << "http://h/blank.html?code=C#"
                                                           << "";
        QTest::newRow("piece without =") << "http://h/blank.html#error"
                                         << "error";
        QTest::newRow("empty value") << "http://h/blank.html?error="
                                     << "error=";
        // The piece "a=1=2" splits at each "=", and what follows the second is dropped, leaving
        // the value 1.
        QTest::newRow("a second = ends the value") << "http://h/blank.html?a=1=2"
                                                   << "a=1";
        QTest::newRow("a later piece wins") << "http://h/blank.html?a=1&a=2"
                                            << "a=2";
        // A second "?" ends the part being read, so x=2 is neither added to the value of a nor
        // taken as a parameter of its own.
        QTest::newRow("up to the next delimiter") << "http://h/blank.html?a=1?x=2"
                                                  << "a=1";
        QTest::newRow("escapes kept") << "http://h/blank.html?error=access%20denied"
                                      << "error=access%20denied";
        QTest::newRow("no parameters") << "http://h/blank.html"
                                       << "";
        QTest::newRow("empty address") << ""
                                       << "";
    }

    void test_url_params() {
        QFETCH(QString, address);
        QFETCH(QString, members);
        const UrlParams params(address);
        const QStringList names{QStringLiteral("code"),    QStringLiteral("access_token"),
                                QStringLiteral("user_id"), QStringLiteral("error"),
                                QStringLiteral("a"),       QStringLiteral("x")};
        // The leading :: is needed because the fetched column named members hides the helper
        // function of the same name.
        QCOMPARE(::members(params, names), members);
    }

    void test_url_params_of_an_unreadable_address() {
        app::Log::clear_for_tests();
        // An absent address yields an empty record and a log entry, not an exception.
        QVERIFY(UrlParams(std::nullopt).empty());
        QVERIFY(app::Log::text().contains(QStringLiteral("UrlParams:: error when parsing ")));

        // Too long to read: the log keeps the page and not what follows it.
        const QString token = QString(UrlParams::MAX_ADDRESS, QLatin1Char('t'));
        QVERIFY(UrlParams(QStringLiteral("http://h/blank.html#access_token=") + token).empty());
        // The log is not cleared after the first case; the page address in the expected text ties
        // this check to the second entry.
        QVERIFY(
            app::Log::text().contains(QStringLiteral("UrlParams:: error when parsing http://h/blank.html")));
        // Four letters are enough to catch even a shortened piece of the token, while the "tt" in
        // "http" does not trip the check.
        QVERIFY(!app::Log::text().contains(QStringLiteral("tttt")));
    }

    void test_builder_without_parameters_has_no_question_mark() {
        QCOMPARE(vkRequest(QStringLiteral("https://h/logout")).to_string(),
                 QStringLiteral("https://h/logout"));
        // The space comes out as it went in: the builder joins names and values without escaping
        // them. Whoever passes a value that needs escaping must run it through
        // encode_uri_component() first.
        QCOMPARE(vkRequest(QStringLiteral("https://h/x"), {{QStringLiteral("a"), QStringLiteral("b c")}})
                     .to_string(),
                 QStringLiteral("https://h/x?a=b c"));
        QCOMPARE(VkApi::logout_url(), QStringLiteral("https://") + HOST + QStringLiteral("/logout"));
    }

    void test_encode_uri_component_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("marks kept") << "aZ09-_.!~*'()"
                                    << "aZ09-_.!~*'()";
        // Each Cyrillic letter becomes two escaped bytes, for example В (U+0412) gives %D0%92, and
        // a space becomes %20, not a plus sign.
        QTest::newRow("Cyrillic as UTF-8")
            << "Вечер у реки"
            << "%D0%92%D0%B5%D1%87%D0%B5%D1%80%20%D1%83%20%D1%80%D0%B5%D0%BA%D0%B8";
        QTest::newRow("a link") << "http://site/b/1?x=1&y=2#f"
                                << "http%3A%2F%2Fsite%2Fb%2F1%3Fx%3D1%26y%3D2%23f";
        // A plus must be escaped, since form decoding reads a bare one as a space, and a percent
        // sign must be, or it would look like the start of an escape.
        QTest::newRow("plus and percent") << "1+1=2 100%"
                                          << "1%2B1%3D2%20100%25";
    }

    void test_encode_uri_component() {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(vkRequest::encode_uri_component(text), encoded);
    }

    void test_login_request_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("response_type");
        QTest::newRow("code") << "code"
                              << "code";
        QTest::newRow("token") << "token"
                               << "token";
        // The match is exact and case-sensitive: any text other than "code" falls back to the
        // token flow, including "Code" and the empty string.
        QTest::newRow("any other text") << "Code"
                                        << "token";
        QTest::newRow("empty") << ""
                               << "token";
    }

    void test_login_request() {
        QFETCH(QString, argument);
        QFETCH(QString, response_type);
        const QString address = VkApi::create_login_request(argument).to_string();
        // The member types the VK password into this page: over https only.
        QVERIFY(address.startsWith(QStringLiteral("https://") + HOST + QStringLiteral("/authorize?")));
        const UrlParams p(address);
        QCOMPARE(p.text(QStringLiteral("response_type")), response_type);
        QCOMPARE(p.text(QStringLiteral("client_id")), QStringLiteral("1000001"));
        // The scope goes out with its comma and space unescaped, unlike redirect_uri below.
        QCOMPARE(p.text(QStringLiteral("scope")), QStringLiteral("wall, offline"));
        QCOMPARE(p.text(QStringLiteral("display")), QStringLiteral("touch"));
        // UrlParams keeps escapes, so the value is compared in encoded form:
        // http%3A%2F%2Fvk.test%3A8443%2Fblank.html. The redirect address is http although the
        // login page is https. HOST is copied first because replace() changes the string in place.
        QCOMPARE(p.text(QStringLiteral("redirect_uri")),
                 QStringLiteral("http%3A%2F%2F") +
                     QString(HOST).replace(QLatin1Char(':'), QStringLiteral("%3A")) +
                     QStringLiteral("%2Fblank.html"));
        // Together with the five checks above this rules out any further parameter.
        QCOMPARE(p.size(), 5);
        // Called without an argument, the builder asks for the code flow.
        QCOMPARE(UrlParams(VkApi::create_login_request().to_string()).text(QStringLiteral("response_type")),
                 QStringLiteral("code"));
    }

    void test_token_and_share_requests() {
        // The code arrives already escaped from the redirect address and must pass through
        // unchanged. Escaping it again would turn a%2Fb into a%252Fb.
        const UrlParams token(VkApi::create_token_request(QStringLiteral("a%2Fb")).to_string());
        QCOMPARE(token.text(QStringLiteral("code")), QStringLiteral("a%2Fb"));
        QCOMPARE(token.text(QStringLiteral("client_secret")), QStringLiteral("local-vk-client-secret"));
        QVERIFY(VkApi::token_url().startsWith(QStringLiteral("https://")));

        // The title holds an ampersand on purpose: unescaped, it would end the message parameter
        // after "Вечер ". The share request takes title and link from BroadcastInfo, and user id
        // and token from VkApi, so all four are set before it is built.
        app::BroadcastInfo::title = QStringLiteral("Вечер & река");
        app::BroadcastInfo::link = QStringLiteral("http://site/b/1?x=1");
        VkApi::set_user_id(QStringLiteral("100001"));
        VkApi::set_access_token(QStringLiteral("T1"));
        const QString share = VkApi::create_share_request().to_string();
        QVERIFY(
            share.startsWith(QStringLiteral("https://api.") + HOST + QStringLiteral("/method/wall.post?")));
        const UrlParams p(share);
        QCOMPARE(p.text(QStringLiteral("owner_id")), QStringLiteral("100001"));
        QCOMPARE(p.text(QStringLiteral("access_token")), QStringLiteral("T1"));
        // Decoded before comparing, so this checks that the title survives the round trip and not
        // how its escapes are written.
        QCOMPARE(QUrl::fromPercentEncoding(p.text(QStringLiteral("message")).toUtf8()),
                 QStringLiteral("Вечер & река"));
        QCOMPARE(p.text(QStringLiteral("attachments")), QStringLiteral("http%3A%2F%2Fsite%2Fb%2F1%3Fx%3D1"));
    }

    // An address counts as the redirect page on the current OAuth host and on both API hosts, over
    // http or https. No row is both a redirect and a grant_access page.
    void test_redirect_and_grant_access_pages_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<bool>("grant_access");
        QTest::newRow("http OAuth blank") << "http://vk.test:8443/blank.html?code=1" << true << false;
        QTest::newRow("https OAuth blank")
            << "https://vk.test:8443/blank.html#access_token=1" << true << false;
        QTest::newRow("API blank") << "https://api.vk.test:8443/blank.html" << true << false;
        QTest::newRow("former API blank") << "http://api.vk-old.test/blank.html" << true << false;
        // The former hosts are treated differently: the former API host's blank page is a
        // redirect, the former OAuth host's is not, though that host does count for grant_access
        // two rows below.
        QTest::newRow("former OAuth blank is none") << "http://vk-old.test/blank.html" << false << false;
        QTest::newRow("http grant access") << "http://vk.test:8443/grant_access?request=1" << false << true;
        QTest::newRow("https former grant access") << "https://vk-old.test/grant_access" << false << true;
        QTest::newRow("authorisation page") << "https://vk.test:8443/authorize?x" << false << false;
        // The address begins with the configured host and port, so a check for that prefix alone
        // would accept it. The path has to follow directly after the host.
        QTest::newRow("a lookalike host") << "http://vk.test:8443.evil/blank.html" << false << false;
    }

    void test_redirect_and_grant_access_pages() {
        QFETCH(QString, address);
        QFETCH(bool, redirect);
        QFETCH(bool, grant_access);
        QCOMPARE(VkApi::is_redirect(address), redirect);
        QCOMPARE(VkApi::is_error(address), grant_access);
    }

    void test_guarded_construction() {
        try {
            // The constructor can be called from here as far as the compiler is concerned; the
            // refusal comes at run time as an exception, and another exception type would not be
            // caught below.
            VkApi outside(nullptr);
            QFAIL("constructed from outside");
        } catch (const platform::IllegalOperationError& e) {
            QCOMPARE(e.message(), QStringLiteral("VkApi:: can't be constructed outside the class"));
        }
    }

    // The logout page is loaded only when a token, a browser and its web view are all present;
    // each of the last three rows takes away one of them.
    void test_logout_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("held");     // a browser screen is held
        QTest::addColumn<bool>("web_view"); // and it has a web view
        QTest::addColumn<bool>("loads");
        QTest::newRow("token, active browser") << "T" << true << true << true;
        QTest::newRow("token, browser without web view") << "T" << true << false << false;
        QTest::newRow("token, no browser") << "T" << false << false << false;
        QTest::newRow("no token") << "" << true << true << false;
    }

    void test_logout() {
        QFETCH(QString, token);
        QFETCH(bool, held);
        QFETCH(bool, web_view);
        QFETCH(bool, loads);
        RecordingPage page;
        Host host;
        host.page = web_view ? &page : nullptr;
        // VkApi is given a plain pointer to a local object, so page and host must stay alive until
        // logout() has returned.
        VkApi::set_browser(held ? &host : nullptr);
        VkApi::set_access_token(token);
        VkApi::set_user_id(QStringLiteral("100001"));
        VkApi::set_shared(true);
        VkApi::logout();
        // Checked for every row: the token and the shared flag are cleared even when there is
        // nothing to load the logout page in. The user id is meant to survive.
        QCOMPARE(VkApi::access_token(), QString());
        QCOMPARE(VkApi::shared(), false);
        QCOMPARE(VkApi::user_id(), QStringLiteral("100001"));
        // Comparing the whole list also catches a second load or a different address.
        QCOMPARE(page.loaded,
                 loads ? QList<QUrl>{QUrl(QStringLiteral("https://") + HOST + QStringLiteral("/logout"))}
                       : QList<QUrl>{});
    }

    void test_exchange_stores_the_token() {
        start_site();
        const QString landed = authorised_redirect();
        QVERIFY2(VkApi::is_redirect(landed), qPrintable(landed));
        const UrlParams params(landed);
        QVERIFY(params.has(QStringLiteral("code")));

        app::VkTokenExchange exchange;
        QSignalSpy exchanged(&exchange, &app::VkTokenExchange::exchanged);
        QSignalSpy failed(&exchange, &app::VkTokenExchange::failed);
        // start() returns before the answer is there; the outcome comes through one of the two
        // signals, so both spies are attached beforehand.
        exchange.start(params.text(QStringLiteral("code")));
        QTRY_COMPARE(exchanged.size(), 1);
        QCOMPARE(failed.size(), 0);
        // Token and user id are not carried by the test through the signal but read from VkApi,
        // where the exchange has put them by the time exchanged is seen.
        QCOMPARE(VkApi::user_id(), QStringLiteral("100001"));
        QVERIFY(!VkApi::access_token().isEmpty());
    }

    void test_exchange_faults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("exchanged"); // else failed
        QTest::newRow("garbage") << "raw" << false;
        QTest::newRow("HTTP 500") << "500" << false;
        QTest::newRow("broken off") << "drop" << false;
        // VK's JSON refusal is read as a reply without a token: the site's refusal follows.
        QTest::newRow("refused code") << "refuse" << true;
    }

    void test_exchange_faults() {
        QFETCH(QString, fault);
        QFETCH(bool, exchanged);
        start_site();
        const QString command = devsite::VkPages::ACCESS_TOKEN;
        // The fault is armed before the exchange starts because it applies to the next request for
        // this command. The final else serves the "refuse" row.
        if (fault == QLatin1String("raw"))
            _site->answer_next_raw(command, "<html>oops");
        else if (fault == QLatin1String("500"))
            _site->fail_next(command, 500, QString());
        else if (fault == QLatin1String("drop"))
            _site->drop_next(command);
        else
            _site->fail_next(command, 1, QString());
        // With an old token in place, the refused row proves that the exchange overwrote it with
        // an empty one. Had it been empty from the start, the last check would pass without any
        // write.
        VkApi::set_access_token(QStringLiteral("old"));
        app::VkTokenExchange exchange;
        QSignalSpy ok(&exchange, &app::VkTokenExchange::exchanged);
        QSignalSpy failed(&exchange, &app::VkTokenExchange::failed);
        exchange.start(QStringLiteral("c0de"));
        // Waits on the sum, so that the wrong signal ends the wait at once and shows up in the
        // next line instead of as a timeout.
        QTRY_COMPARE(ok.size() + failed.size(), 1);
        QCOMPARE(ok.size(), exchanged ? 1 : 0);
        if (exchanged)
            QCOMPARE(VkApi::access_token(), QString());
    }

    void test_exchange_times_out_on_virtual_time() {
        start_site();
        // Created before the exchange, so that its timeout runs on this clock and the test need
        // not wait for it in real time.
        platform::VirtualClock clock;
        _site->stall_next(devsite::VkPages::ACCESS_TOKEN);
        app::VkTokenExchange exchange;
        QSignalSpy failed(&exchange, &app::VkTokenExchange::failed);
        exchange.start(QStringLiteral("c0de"));
        // The clock may move only once the request has reached the site; otherwise the timeout
        // could hit an exchange still connecting. The empty check comes first because last() needs
        // an element.
        QTRY_VERIFY(!_site->requests().isEmpty() &&
                    _site->requests().last().command == devsite::VkPages::ACCESS_TOKEN);
        // Tests the limit from both sides: one millisecond short of TIMEOUT_MS nothing has failed,
        // and the last one triggers it. The counts are compared without waiting, so the signal has
        // to be emitted inside advance().
        clock.advance(app::VkTokenExchange::TIMEOUT_MS - 1);
        QCOMPARE(failed.size(), 0);
        clock.advance(1);
        QCOMPARE(failed.size(), 1);
        QVERIFY(!exchange.running());
        // The late answer is let through after the timeout, and the short wait gives it time to
        // arrive. It must not produce a second signal.
        _site->release_stalled();
        QTest::qWait(50);
        QCOMPARE(failed.size(), 1);
    }

    void test_exchange_refuses_the_certificate_the_settings_do_not_name() {
        start_site();
        // Same site and host, but loaded without the fingerprint, which undoes the trust that
        // start_site() set up. The certificate is then unknown and the exchange must fail.
        QVERIFY(deploy(_dir, site_host()));
        app::VkTokenExchange exchange;
        QSignalSpy ok(&exchange, &app::VkTokenExchange::exchanged);
        QSignalSpy failed(&exchange, &app::VkTokenExchange::failed);
        exchange.start(QStringLiteral("c0de"));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(ok.size(), 0);
        // The handshake failed before any request went out.
        for (const auto& r : _site->requests())
            QVERIFY(r.command != devsite::VkPages::ACCESS_TOKEN);
    }

    // After a whole authorisation, exchange, share address and logout: none of
    // the code, the token or the client secret is in the log, the debug output
    // or any file of the application's data folder.
    void test_no_secret_leaves_the_client() {
        // Declared first and kept to the end of the test, so that output from every step, the
        // site's start included, is captured.
        DebugCapture debug_output;
        app::Log::clear_for_tests();
        start_site();
        const QString landed = authorised_redirect();
        const QString code = UrlParams(landed).text(QStringLiteral("code"));
        // An empty code would make the search below meaningless, since contains() is true for an
        // empty string.
        QVERIFY(!code.isEmpty());
        app::VkTokenExchange exchange;
        QSignalSpy exchanged(&exchange, &app::VkTokenExchange::exchanged);
        exchange.start(code);
        QTRY_COMPARE(exchanged.size(), 1);
        // Copied now because logout() clears it, and the search at the end needs its text.
        const QString token = VkApi::access_token();
        // An unreadable address and a failed exchange say nothing of them either.
        (void)UrlParams(std::nullopt);
        // The same exchange object is used a second time, now with a failing answer, so that the
        // error path also gets its chance to write the code somewhere.
        _site->fail_next(devsite::VkPages::ACCESS_TOKEN, 500, QString());
        QSignalSpy failed(&exchange, &app::VkTokenExchange::failed);
        exchange.start(code);
        QTRY_COMPARE(failed.size(), 1);
        (void)VkApi::create_share_request();
        VkApi::logout();

        QString stored;
        // This folder lies under "data" in the temporary directory. The deployment.json that
        // deploy() writes sits one level above, so the client secret it contains is not picked up
        // by the search.
        QDirIterator files(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly))
                stored += QString::fromUtf8(f.readAll());
        }
        // Searched last, once login, both exchanges, the share address and logout have all had the
        // chance to write something. The client secret is read from the settings that start_site()
        // loaded.
        for (const QString& secret : {code, token, app::Settings::vk_client_secret()}) {
            QVERIFY2(!app::Log::text().contains(secret), "a secret in the log");
            QVERIFY2(!DebugCapture::text().contains(secret), "a secret in the debug output");
            QVERIFY2(!stored.contains(secret), "a secret in the plain store");
        }
    }
};

// Supplies main() with the application object and event loop that the network requests and signal
// waits need. The moc output is included after the class because Q_OBJECT is used in a source
// file, not a header.
QTEST_MAIN(TestVkApi)
#include "tst_vk_api.moc"
