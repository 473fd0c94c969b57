#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "model/LocalStore.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "utils/Hardware.h"

#include "entitylib/api.h"
#include "platform/IllegalOperationError.h"
#include "platform/media/Camera.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "Shell.h"
#include "SiteFixture.h"

using app::BroadcastInfo;
using app::BroadcastModel;

namespace {

class Journal : public QObject {
public:
    void on_event(platform::Event& e) { types.append(e.type()); }
    QStringList types;
};

// ffprobe's view of a recording: codec, profile, size and rate of each stream.
QJsonArray probe_streams(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                              QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object().value(QStringLiteral("streams")).toArray();
}

} // namespace

class TestBroadcastModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    void cleanup() {
        BroadcastModel::reset_for_tests();
        app::ChatModel::reset_for_tests();
        app::ApiModel::reset_for_tests();
        BroadcastInfo::reset_for_tests();
        app::OrbelRubrics::reset_for_tests();
        app::LocalStore::reset_for_tests();
        entitylib::api::reset_for_tests();
    }

    void test_constructor_is_guarded() {
        try {
            BroadcastModel outside(nullptr);
            QFAIL("constructed from outside");
        } catch (const platform::IllegalOperationError& e) {
            QCOMPARE(e.message(), QStringLiteral("BroadcastModel constructor should not be called from outside"));
        }
    }

    // A login makes the publisher, which looks its point up and connects at once.
    void test_publish_reaches_the_server() {
        Shell shell(QSize(960, 640));
        QVERIFY(log_in(shell));
        BroadcastModel* publisher = BroadcastModel::instance();
        QVERIFY(publisher);
        QTRY_VERIFY(publisher->connection()->connected());
        BroadcastModel::start_publish();
        QTRY_VERIFY(publisher->stream() && publisher->stream()->publishing());
        run_media(shell, 3000);
        BroadcastModel::stop_publish();
        QTRY_VERIFY(!_site.site->recordings().isEmpty() && !_site.site->recordings().last().open);
        const QJsonArray streams = probe_streams(_site.site->recordings().last().path);
        QJsonObject video, audio;
        for (const QJsonValue& s : streams)
            (s.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String("video") ? video : audio) =
                s.toObject();
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("profile")).toString(), QStringLiteral("Constrained Baseline"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), 360);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 240);
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("11025"));
        QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 1);
    }

    void test_server_state_reaches_the_broadcast() {
        Shell shell(QSize(960, 640));
        QVERIFY(log_in(shell));
        QTRY_VERIFY(BroadcastModel::instance()->connection()->connected());
        // The stand-in server learns which broadcast a connection is from its publish.
        BroadcastModel::start_publish();
        QTRY_VERIFY(BroadcastModel::instance()->stream() && BroadcastModel::instance()->stream()->publishing());
        Journal events;
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &events, &Journal::on_event);
        BroadcastInfo::add_event_listener(BroadcastInfo::DELETE, &events, &Journal::on_event);
        QVERIFY(_site.site->set_onliners(QStringLiteral("demo"), 5));
        QTRY_COMPARE(BroadcastInfo::onliners, 5);
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("title"),
                                            QStringLiteral("Снято с сервера")));
        QTRY_COMPARE(BroadcastInfo::title.value_or(QString()), QStringLiteral("Снято с сервера"));
        events.types.clear();
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastBanned"),
                                            QStringLiteral("1")));
        QTRY_COMPARE(BroadcastInfo::status, app::OrbelBroadcastState::MODERATED_BAD);
        QTRY_COMPARE(events.types, (QStringList{BroadcastInfo::UPDATE, BroadcastInfo::UPDATE}));
        events.types.clear();
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastDelete"), 1));
        // The ban still stands in the object, so its test fires first; nothing follows the deletion.
        QTRY_COMPARE(events.types, (QStringList{BroadcastInfo::UPDATE, BroadcastInfo::DELETE}));
    }

    void test_duration_adds_up_over_restarts() {
        Shell shell(QSize(960, 640));
        QVERIFY(log_in(shell));
        QCOMPARE(BroadcastModel::duration(), 0);
        BroadcastModel::start_publish();
        shell.clock.advance(10000);
        QCOMPARE(BroadcastModel::duration(), 10);
        BroadcastModel::stop_publish();
        BroadcastModel::start_publish();
        shell.clock.advance(5000);
        QCOMPARE(BroadcastModel::duration(), 15);
        BroadcastModel::reset();
        QCOMPARE(BroadcastModel::duration(), 0);  // a new publisher counts from 0
    }

    void test_low_bandwidth_mode() {
        Shell shell(QSize(960, 640));
        QVERIFY(log_in(shell));
        platform::media::Camera* camera = app::Hardware::cam().get();
        QVERIFY(camera);
        BroadcastModel::set_low_bw(true);
        QCOMPARE(camera->limit_bytes_per_s(), BroadcastModel::LOW_BW);
        QCOMPARE(camera->quality(), 0);
        BroadcastModel::set_low_bw(false);
        QCOMPARE(camera->quality(), 95);
        QVERIFY(camera->limit_bytes_per_s() >= 10000 && camera->limit_bytes_per_s() <= 120000);
    }

    void test_no_reconnect_without_the_wish_to_publish() {
        Shell shell(QSize(960, 640));
        QVERIFY(log_in(shell));
        BroadcastModel* publisher = BroadcastModel::instance();
        QTRY_VERIFY(publisher->connection()->connected());
        _site.site->drop_rtmp_connections();
        QTRY_VERIFY(!publisher->connection()->connected());
        shell.clock.advance(BroadcastModel::RECONNECT_DELAY * 3);
        QCoreApplication::processEvents();
        QVERIFY(!publisher->connection()->connected());
        BroadcastModel::start_publish();  // the wish brings it back, and publishing follows the connect
        QTRY_VERIFY(publisher->stream() && publisher->stream()->publishing());
    }

private:
    bool log_in(Shell&) {
        entitylib::api::init(_site.site->host(), _site.site->host(), app::Settings::dev_id, app::Settings::dev_pass(),
                             _site.site->host());
        Journal journal;
        app::ApiModel::add_event_listener(app::ApiModel::LOGIN_SUCCESS, &journal, &Journal::on_event);
        app::ApiModel::login(QStringLiteral("demo"), QStringLiteral("demo12345"));
        return QTest::qWaitFor([&] { return !journal.types.isEmpty(); }, 10000);
    }

    // Lets the capture run on virtual time while the encoder and the socket do
    // their real work: each frame's worth of time waits for the encoder's answers,
    // so that the camera does not outrun it and have its frames dropped.
    void run_media(Shell& shell, int ms) {
        for (int t = 0; t < ms; t += 20) {
            shell.clock.advance(20);
            QElapsedTimer step;
            step.start();
            while (step.elapsed() < 20)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        (void)QTest::qWaitFor([] { return false; }, 300);  // the last tags reach the server
    }

    SiteFixture _site;
};

QTEST_MAIN(TestBroadcastModel)
#include "tst_broadcast_model.moc"
