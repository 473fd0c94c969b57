// The run without a window, as a script or a benchmark sees it: it ends with
// exit code 1 at once after an error a user would have been shown, is on the
// air at its end or says it is not, keeps trying a media server that is down,
// and connects the chat so that the publisher's angle messages leave.
#include "HeadlessRun.h"
#include "Settings.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "utils/Hardware.h"

#include "platform/DeviceFacts.h"
#include "platform/VirtualClock.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStream.h"
#include "support/MediaPacing.h"

#include <QTest>

#include "SiteFixture.h"

using app::BroadcastModel;
using app::HeadlessRun;

namespace {
const QString ADDRESS = QStringLiteral("/broadcast/view/url/");
const QString CREATE = QStringLiteral("orbel.broadcast.create");
} // namespace

class TestHeadlessRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    // As main() does for a run without a window.
    void init() {
        app::Settings::init(platform::DeviceFacts{});
        _site.site->clear_requests();
    }
    void cleanup() {
        SiteFixture::forget_session();
        app::Hardware::reset_for_tests();
        _site.site->clear_rtmp_log();
        QString error;
        QVERIFY2(_site.site->start_rtmp(&error), qPrintable(error));
    }

    void test_a_fatal_error_ends_the_run_at_once_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("wrong password") << "demo"
                                        << "wrong"
                                        << ""
                                        << "wrong password";
        QTest::newRow("empty login") << ""
                                     << "x"
                                     << ""
                                     << "no such login";
        QTest::newRow("refused create") << "newbie"
                                        << "newbie12345"
                                        << "create"
                                        << "Неправильный логин пользователя";
        QTest::newRow("publish refused: BadName") << "demo"
                                                  << "demo12345"
                                                  << "bad name"
                                                  << "NetStream.Publish.BadName";
    }
    void test_a_fatal_error_ends_the_run_at_once() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        platform::VirtualClock clock;
        if (fault == QLatin1String("create"))
            _site.site->fail_next(CREATE, 1050, QStringLiteral("no user"));
        if (fault == QLatin1String("bad name"))
            _site.site->answer_next_raw(ADDRESS, address_reply(QStringLiteral("no-such-stream")));
        HeadlessRun run(login, password, 30);
        run.start();
        // Virtual time stands still: nothing here waits for the run's seconds.
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 10000);
        QCOMPARE(run.exit_code(), 1);
        QVERIFY2(run.failure().contains(said), qPrintable(run.failure()));
    }

    // Down at the login, the media server is tried again after the publisher's
    // 5000 ms delay, counted from the failed connect, and the run goes live.
    void test_media_server_down_at_the_login_is_tried_again() {
        platform::VirtualClock clock;
        _site.site->stop_rtmp();
        HeadlessRun run(QStringLiteral("demo"), QStringLiteral("demo12345"), 20);
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(BroadcastModel::instance() && BroadcastModel::instance()->want_publish(),
                                 10000);
        // The lookup has answered and the first connect has failed.
        QTRY_COMPARE(_site.commands().count(ADDRESS), 1);
        QTest::qWait(300);
        QString error;
        QVERIFY2(_site.site->start_rtmp(&error), qPrintable(error));
        clock.advance(4999);
        QTest::qWait(300);
        QVERIFY(!BroadcastModel::instance()->connection()->connected());
        QCOMPARE(_site.site->rtmp_connections(), 0);
        clock.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(BroadcastModel::instance()->stream() &&
                                     BroadcastModel::instance()->stream()->publishing(),
                                 10000);
        testsupport::run_media(clock, 15000 + 200);
        QTRY_VERIFY(run.ended());
        QCOMPARE(run.exit_code(), 0);
        QCOMPARE(run.failure(), QString());
    }

    void test_not_on_the_air_at_the_end_data() {
        QTest::addColumn<bool>("was_on_the_air");
        QTest::addColumn<QString>("said");
        QTest::newRow("never published") << false << "never reached NetStream.Publish.Start";
        QTest::newRow("lost and not back") << true << "went off the air";
    }
    void test_not_on_the_air_at_the_end() {
        QFETCH(bool, was_on_the_air);
        QFETCH(QString, said);
        platform::VirtualClock clock;
        if (!was_on_the_air)
            _site.site->stop_rtmp();
        HeadlessRun run(QStringLiteral("demo"), QStringLiteral("demo12345"), 4);
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(BroadcastModel::instance() && BroadcastModel::instance()->want_publish(),
                                 10000);
        if (was_on_the_air) {
            QTRY_VERIFY_WITH_TIMEOUT(BroadcastModel::instance()->stream() &&
                                         BroadcastModel::instance()->stream()->publishing(),
                                     10000);
            testsupport::run_media(clock, 1000);
            _site.site->stop_rtmp();
            QTRY_VERIFY(!BroadcastModel::instance()->connection()->connected());
        }
        testsupport::run_media(clock, 4000);
        QTRY_VERIFY(run.ended());
        QCOMPARE(run.exit_code(), 1);
        QVERIFY2(run.failure().contains(said), qPrintable(run.failure()));
    }

    // The angle told before the login waits in the chat model until the chat,
    // at the looked-up address, is connected.
    void test_the_chat_is_connected_and_the_angle_leaves() {
        platform::VirtualClock clock;
        BroadcastModel::send_angle(90);
        HeadlessRun run(QStringLiteral("demo"), QStringLiteral("demo12345"), 30);
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(said_in_the_chat(QStringLiteral("\"angle\":90")), 10000);
        QVERIFY(!run.ended());
    }

private:
    // The address endpoint's answer for the site's own servers, with a stream name of our choosing.
    QByteArray address_reply(const QString& stream_name) const {
        const QString rtmp = QStringLiteral("rtmp://127.0.0.1:%1").arg(_site.site->rtmp_port());
        const QJsonObject reply{{QStringLiteral("_server"), rtmp},
                                {QStringLiteral("_vidURL"), QStringLiteral("live")},
                                {QStringLiteral("_chat_server"), rtmp},
                                {QStringLiteral("_chatURL"), QStringLiteral("chat")},
                                {QStringLiteral("_streamName"), stream_name},
                                {QStringLiteral("video_id"), 1}};
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }

    bool said_in_the_chat(const QString& fragment) const {
        for (const QString& line : _site.site->rtmp_log())
            if (line.startsWith(QLatin1String("sendMess ")) && line.contains(fragment))
                return true;
        return false;
    }

    SiteFixture _site;
};

QTEST_MAIN(TestHeadlessRun)
#include "tst_headless_run.moc"
