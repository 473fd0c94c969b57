// A whole login and publish where the site sends the publisher to nginx's
// RTMP module: a server without the broadcast's shared object, so the
// broadcast runs without server state. nginx records the stream and ffprobe
// reads the recording.
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "model/LocalStore.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"

#include "entitylib/api.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStream.h"
#include "support/NginxRtmp.h"
#include "support/Probe.h"

#include <QFile>
#include <QTest>

#include "Journal.h"
#include "Shell.h"
#include "SiteFixture.h"

using app::BroadcastInfo;
using app::BroadcastModel;

// Nothing on the media path is ready at once: the connection, the publishing stream and the
// recording are each polled with a timeout before the checks that need them.
class TestBroadcastNginx : public QObject {
    Q_OBJECT
private slots:
    // nginx goes first because its address has to be in the site's settings before the site
    // starts. A failure here makes Qt Test skip the test itself.
    void initTestCase() {
        QString error;
        QVERIFY2(_nginx.start(&error), qPrintable(error));
        _site.config.media_server = _nginx.server();
        QVERIFY(_site.start());
    }

    void cleanup() {
        SiteFixture::forget_session();
    }

    void test_publish_without_server_state() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());

        BroadcastModel* publisher = BroadcastModel::instance();
        QVERIFY(publisher);
        QTRY_VERIFY_WITH_TIMEOUT(publisher->connection()->connected(), 10000);
        // The slash closes the host and port, so a server on port 1935 is not matched by an
        // address on port 19350.
        QVERIFY(publisher->connection()->uri().startsWith(_nginx.server() + QLatin1Char('/')));
        // An unset title is read as an empty string both here and after publishing, so the two
        // readings compare equal as long as nothing touches it.
        const QString title = BroadcastInfo::title.value_or(QString());
        const int onliners = BroadcastInfo::onliners;
        Journal updates;
        // Added only after login and connection, so the journal holds just the updates that come
        // from publishing.
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, &updates, &Journal::on_event);

        BroadcastModel::start_publish();
        // The condition is polled from right after the start, so the stream is tested for null
        // before it is asked anything.
        QTRY_VERIFY_WITH_TIMEOUT(publisher->stream() && publisher->stream()->publishing(), 10000);
        shell.run_media(4000);
        // Nothing answers for the shared object, and nothing waits for it.
        QVERIFY(publisher->connection()->connected() && publisher->stream()->publishing());
        QVERIFY(updates.types.isEmpty());
        QCOMPARE(BroadcastInfo::title.value_or(QString()), title);
        QCOMPARE(BroadcastInfo::onliners, onliners);
        BroadcastModel::stop_publish();

        const std::optional<QString> name = app::ApiModel::broadcast_api()->stream_name();
        QVERIFY(name);
        testsupport::Probe probe;
        // Each poll probes the recording again and keeps the result, as the file may not be
        // complete right after the stop. The checks below read the last probe, the one that found
        // both streams.
        QTRY_VERIFY_WITH_TIMEOUT((probe = testsupport::Probe::of(_nginx.recording(*name))).streams.size() == 2, 15000);
        const QJsonObject video = probe.stream(QStringLiteral("video"));
        const QJsonObject audio = probe.stream(QStringLiteral("audio"));
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("profile")).toString(), QStringLiteral("Constrained Baseline"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), 360);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 240);
        QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
        // ffprobe writes the sample rate as a JSON string but the channel count as a number, hence
        // the different conversions.
        QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("11025"));
        QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 1);

        // 16 frames a second, a key frame every 16 frames.
        const QList<testsupport::Probe::Packet> packets =
            testsupport::Probe::packets(_nginx.recording(*name), QStringLiteral("video"));
        // 48 packets are three seconds at 16 a second, enough for key frames at 0, 16 and 32.
        QVERIFY2(packets.size() >= 48, qPrintable(QString::number(packets.size())));
        QVERIFY(packets.first().key);
        for (int i = 1; i < packets.size(); ++i) {
            // Checks both ways: a key frame missing at 16 fails, and so does an extra one at 17.
            QVERIFY2(packets[i].key == (i % 16 == 0), qPrintable(QStringLiteral("key frame at %1").arg(i)));
            const double step_ms = (packets[i].pts_s - packets[i - 1].pts_s) * 1000;
            // A sixteenth of a second is 62.5 ms. RTMP timestamps are whole milliseconds, so real
            // steps come out as 62 or 63, and both fit the range.
            QVERIFY2(step_ms > 61.5 && step_ms < 63.5, qPrintable(QStringLiteral("%1 at %2").arg(step_ms).arg(i)));
        }
    }

private:
    // Declared before the site, so it is destroyed after it.
    testsupport::NginxRtmp _nginx;
    SiteFixture _site;
};

QTEST_MAIN(TestBroadcastNginx)
#include "tst_broadcast_nginx.moc"
