// The Facebook client of the application: the dialog addresses, the two
// messages, and logout with and without a token against the stand-in site.
#include "Settings.h"
#include "model/BroadcastInfo.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/fbApiWrappers/FbError.h"
#include "model/vkApiWrappers/UrlParams.h"
#include "model/vkApiWrappers/VkApi.h"

#include "devsite/Config.h"
#include "devsite/FbPages.h"
#include "devsite/Site.h"
#include "platform/IllegalOperationError.h"
#include "platform/fb/FbClient.h"
#include "platform/net/ExtraTrust.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using app::FbApi;
using app::UrlParams;

class TestFbApi : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Built in initTestCase() and freed in cleanupTestCase(), so the site outlives every test that
    // sends requests to it.
    std::unique_ptr<devsite::Site> _site;

    int logouts() const {
        int n = 0;
        // The comparison adds 1 for each logout request in the site's log and 0 for others. The
        // log isn't cleared between tests, so callers compare with a count taken beforehand.
        for (const auto& r : _site->requests())
            n += r.command == devsite::FbPages::LOGOUT;
        return n;
    }

private slots:
    void initTestCase() {
        QVERIFY(_dir.isValid());
        qputenv("XDG_DATA_HOME", _dir.filePath(QStringLiteral("data")).toUtf8());
        _site = std::make_unique<devsite::Site>(devsite::Config::for_tests());
        QString error;
        // The site has to be running before the deployment is written, because its host and
        // certificate fingerprint go into that file.
        QVERIFY2(_site->start(&error), qPrintable(error));
        // Both Facebook hosts lead to the local site, so the dialogs and the logout requests of
        // these tests are addressed there.
        const QJsonObject deployment{
            {QStringLiteral("server"), _site->host()},
            {QStringLiteral("dev_pass"), QStringLiteral("0123456789abcdef0123456789abcdef")},
            {QStringLiteral("facebook"), QJsonObject{{QStringLiteral("app_id"), QStringLiteral("2000002")},
                                                     {QStringLiteral("host"), _site->host()},
                                                     {QStringLiteral("graph_host"), _site->host()}}},
            {QStringLiteral("trusted_certificates"),
             QJsonArray{QString::fromLatin1(_site->certificate_fingerprint())}},
        };
        QFile file(_dir.filePath(QStringLiteral("deployment.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(deployment).toJson());
        file.close();
        // The result is an error text, and an empty one means the file was accepted.
        QCOMPARE(app::Settings::load_deployment(file.fileName()), QString());
        // The fingerprints and hosts come out of Settings, so these calls have to follow the
        // loading of the deployment.
        platform::ExtraTrust::set_fingerprints(app::Settings::trusted_certificates());
        platform::FbClient::configure(app::Settings::fb_host(), app::Settings::fb_graph_host());
    }

    void init() {
        FbApi::reset_for_tests();
        platform::FbClient::reset_for_tests();
        // Configured after the reset, so the hosts set here are the ones in force during the test.
        platform::FbClient::configure(app::Settings::fb_host(), app::Settings::fb_graph_host());
        app::BroadcastInfo::reset_for_tests();
    }

    void test_messages() {
        QCOMPARE(app::FbError::FB_SHARE_ERROR, QStringLiteral("Ошибка шаринга в facebook."));
        QCOMPARE(app::FbError::FB_AUTH_ERROR, QStringLiteral("Ошибка авторизации в facebook."));
    }

    void test_guarded_construction() {
        try {
            // The constructor has to throw. If it returned, QFAIL would end the test as failed;
            // the catch block then checks the message too.
            FbApi outside(nullptr);
            QFAIL("constructed from outside");
        } catch (const platform::IllegalOperationError& e) {
            QCOMPARE(e.message(), QStringLiteral("FbApi:: can't be constructed outside the class"));
        }
    }

    void test_login_request() {
        const QString address = FbApi::create_login_request().to_string();
        QVERIFY(address.startsWith(FbApi::login_url() + QLatin1Char('?')));
        const UrlParams p(address);
        QCOMPARE(p.text(QStringLiteral("client_id")), QStringLiteral("2000002"));
        QCOMPARE(p.text(QStringLiteral("scope")), QStringLiteral("publish_stream, offline_access"));
        QCOMPARE(p.text(QStringLiteral("response_type")), QStringLiteral("token"));
        QCOMPARE(p.text(QStringLiteral("display")), QStringLiteral("touch"));
        // The value is still percent-encoded when read from the address, so it is decoded before
        // the comparison.
        QCOMPARE(QUrl::fromPercentEncoding(p.text(QStringLiteral("redirect_uri")).toUtf8()),
                 FbApi::redirect_url());
        QVERIFY(FbApi::redirect_url().startsWith(QStringLiteral("https://")));
        // The application and the client library each name this address, and the two have to agree
        // for the end of the login to be recognised.
        QCOMPARE(FbApi::redirect_url(), platform::FbClient::redirect_url());
    }

    void test_share_request_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("picture");
        // The space in the file name is there to check the encoding: it must turn into %20.
        QTest::newRow("with a frame") << "http://site/frame 1.jpg" << true;
        QTest::newRow("without one") << "" << false;
    }

    void test_share_request() {
        QFETCH(QString, frame);
        QFETCH(bool, picture);
        app::BroadcastInfo::title = QStringLiteral("Вечер у реки");
        app::BroadcastInfo::description = QStringLiteral("Смотрим & закат");
        app::BroadcastInfo::link = QStringLiteral("http://site/b/1?x=1");
        // An empty column stands for no frame at all. The parameter must then be missing from the
        // address, not present with an empty value.
        app::BroadcastInfo::frame = frame.isEmpty() ? std::nullopt : std::optional<QString>(frame);
        const UrlParams p(FbApi::create_share_request().to_string());
        QCOMPARE(p.text(QStringLiteral("app_id")), QStringLiteral("2000002"));
        // The link has a query of its own. Its "?" and "=" must be encoded, or "x=1" could be read
        // as part of the dialog's address.
        QCOMPARE(p.text(QStringLiteral("link")), QStringLiteral("http%3A%2F%2Fsite%2Fb%2F1%3Fx%3D1"));
        QCOMPARE(QUrl::fromPercentEncoding(p.text(QStringLiteral("caption")).toUtf8()),
                 QStringLiteral("Вечер у реки"));
        // The ampersand becomes %26, since a bare one would end the parameter after "Смотрим".
        // Spaces become %20 and not a plus sign.
        QCOMPARE(p.text(QStringLiteral("description")),
                 QStringLiteral(
                     "%D0%A1%D0%BC%D0%BE%D1%82%D1%80%D0%B8%D0%BC%20%26%20%D0%B7%D0%B0%D0%BA%D0%B0%D1%82"));
        QCOMPARE(p.has(QStringLiteral("picture")), picture);
        if (picture)
            QCOMPARE(p.text(QStringLiteral("picture")), QStringLiteral("http%3A%2F%2Fsite%2Fframe%201.jpg"));
    }

    void test_logout_with_a_token_ends_the_client_session() {
        platform::FbClient::init(FbApi::app_id(), nullptr, QStringLiteral("local-fb-token-newbie"));
        // The library and FbApi each hold the token separately, so it is handed over here, and
        // logout() has to clear both.
        FbApi::set_access_token(platform::FbClient::access_token());
        FbApi::set_shared(true);
        const int before = logouts();
        FbApi::logout();
        QCOMPARE(FbApi::access_token(), QString());
        QCOMPARE(FbApi::shared(), false);
        QCOMPARE(platform::FbClient::access_token(), QString());
        // The local tokens are gone as soon as logout() returns, but the request reaches the site
        // later, so this check retries.
        QTRY_COMPARE(logouts(), before + 1);
    }

    void test_logout_without_a_token_only_clears_shared() {
        // Only the library gets a token; FbApi is left without one, and that is what makes
        // logout() take the other path.
        platform::FbClient::init(FbApi::app_id(), nullptr, QStringLiteral("local-fb-token-newbie"));
        FbApi::set_shared(true);
        const int before = logouts();
        FbApi::logout();
        QCOMPARE(FbApi::shared(), false);
        // The library's session is not the application's to end without a token of its own.
        QCOMPARE(platform::FbClient::access_token(), QStringLiteral("local-fb-token-newbie"));
        // Gives a stray logout request time to arrive; an immediate check would pass even if one
        // had been sent.
        QTest::qWait(100);
        QCOMPARE(logouts(), before);
    }

    // What the shell runs at exit: each client that was used logs out and goes.
    void test_dispose_logs_out() {
        platform::FbClient::init(FbApi::app_id(), nullptr, QStringLiteral("local-fb-token-newbie"));
        FbApi::set_access_token(platform::FbClient::access_token());
        FbApi::set_shared(true);
        app::VkApi::set_access_token(QStringLiteral("vk-token"));
        app::VkApi::set_shared(true);
        const int before = logouts();
        FbApi::dispose();
        app::VkApi::dispose();
        // The count rises by exactly one for the two dispose() calls, as only requests to the
        // Facebook logout page are counted.
        QTRY_COMPARE(logouts(), before + 1);
        QCOMPARE(platform::FbClient::access_token(), QString());
        // The static accessors can still be called after dispose() and give empty values.
        QCOMPARE(FbApi::access_token(), QString());
        QCOMPARE(FbApi::shared(), false);
        QCOMPARE(app::VkApi::access_token(), QString());
        QCOMPARE(app::VkApi::shared(), false);
    }

    void cleanupTestCase() {
        // The clients are reset while the site still exists, and the site goes last. The
        // fingerprint list is global, so it is emptied as well.
        FbApi::reset_for_tests();
        platform::FbClient::reset_for_tests();
        platform::ExtraTrust::set_fingerprints({});
        _site.reset();
    }
};

QTEST_MAIN(TestFbApi)
#include "tst_fb_api.moc"
