// What the live publisher puts on the wire, read back from the stand-in media
// server's recordings: a publish that survives a server restart, the sound
// switch, and the camera taken off the stream and put back.
#include "model/ApiModel.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "model/LocalStore.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"

#include "entitylib/api.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "support/Probe.h"

#include <QFileInfo>
#include <QTest>
#include <algorithm>

#include "Journal.h"
#include "Shell.h"
#include "SiteFixture.h"

using app::BroadcastModel;

namespace {

class Statuses : public QObject {
public:
    void on_status(platform::rtmp::NetStatusEvent& e) { codes.append(e.code()); }
    QStringList codes;
};

// The presentation times of a recording's packets, in seconds, per kind, in file order.
struct PacketTimes {
    QList<double> video;
    QList<double> audio;
};

PacketTimes packet_times(const QString& path) {
    PacketTimes out;
    for (const testsupport::Probe::Packet& p : testsupport::Probe::packets(path, QStringLiteral("video")))
        out.video.append(p.pts_s);
    for (const testsupport::Probe::Packet& p : testsupport::Probe::packets(path, QStringLiteral("audio")))
        out.audio.append(p.pts_s);
    return out;
}

// "<stream name>_<number>.flv" without the number.
QString stream_part(const QString& path) {
    return QFileInfo(path).fileName().section(QLatin1Char('_'), 0, -2);
}

} // namespace

class TestBroadcastMedia : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    void cleanup() {
        SiteFixture::forget_session();
        QString error;
        QVERIFY2(_site.site->start_rtmp(&error), qPrintable(error));
    }

    // The media server goes away in the middle of a publish and comes back: the
    // publisher waits out its delay, counted from the drop, then publishes again
    // under the same name, and both parts are whole recordings.
    void test_reconnect_after_the_server_went_away() {
        Shell shell(QSize(960, 640));
        QVERIFY(_site.log_in());
        BroadcastModel* publisher = BroadcastModel::instance();
        QTRY_VERIFY(publisher->connection()->connected());
        const qsizetype before = _site.site->recordings().size();
        BroadcastModel::start_publish();
        QTRY_VERIFY(publisher->stream() && publisher->stream()->publishing());
        shell.run_media(2000);

        Statuses statuses;
        publisher->connection()->add_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, &statuses,
                                                    &Statuses::on_status);
        _site.site->stop_rtmp();
        QTRY_VERIFY(statuses.codes.contains(QStringLiteral("NetConnection.Connect.Closed")));
        QCOMPARE(_site.site->rtmp_connections(), 0);
        shell.clock.advance(2000);
        QString error;
        QVERIFY2(_site.site->start_rtmp(&error), qPrintable(error));
        _site.site->clear_rtmp_log();
        // The server is back, but the delay of 5000 ms from the drop has not run out.
        shell.clock.advance(2999);
        QTest::qWait(500);
        QVERIFY(!publisher->connection()->connected());
        QCOMPARE(_site.site->rtmp_log(), QStringList());

        shell.clock.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(!publish_lines().isEmpty(), 20000);
        QTRY_VERIFY(publisher->stream() && publisher->stream()->publishing());
        shell.run_media(2000);
        BroadcastModel::stop_publish();

        QTRY_VERIFY(_site.site->recordings().size() == before + 2 && !_site.site->recordings().last().open);
        const QList<devsite::RecordingInfo> parts = _site.site->recordings().mid(before);
        QCOMPARE(parts[1].broadcast, parts[0].broadcast);
        QCOMPARE(stream_part(parts[1].path), stream_part(parts[0].path));
        QCOMPARE(parts[1].number, parts[0].number + 1);
        for (const devsite::RecordingInfo& part : parts) {
            QVERIFY(!part.open);
            const testsupport::Probe::Decoded video = testsupport::Probe::decode_video(part.path);
            QCOMPARE(video.codec, QStringLiteral("h264"));
            QVERIFY2(video.frames >= 16, qPrintable(QString::number(video.frames)));
            QCOMPARE(video.errors, QByteArray());
        }
    }

    // Muted, the stream carries no sound; the switch turned back on while
    // publishing brings it in from then on.
    void test_mute_leaves_the_sound_out() {
        app::LocalStore::set_mute(true);
        Shell shell(QSize(960, 640));
        BroadcastModel* publisher = nullptr;
        QVERIFY(go_live(publisher));
        shell.run_media(2000);
        BroadcastModel::stop_publish();
        QTRY_VERIFY(!_site.site->recordings().isEmpty() && !_site.site->recordings().last().open);
        const PacketTimes muted = packet_times(_site.site->recordings().last().path);
        QVERIFY(muted.video.size() >= 16);
        QCOMPARE(muted.audio, QList<double>());

        const qsizetype before = _site.site->recordings().size();
        BroadcastModel::start_publish();
        QTRY_VERIFY(_site.site->recordings().size() == before + 1);
        QTRY_VERIFY(publisher->stream() && publisher->stream()->publishing());
        shell.run_media(1000);
        app::LocalStore::set_mute(false);
        BroadcastModel::init_sound();
        shell.run_media(2000);
        BroadcastModel::stop_publish();
        QTRY_VERIFY(!_site.site->recordings().last().open);
        const PacketTimes unmuted = packet_times(_site.site->recordings().last().path);
        QVERIFY(!unmuted.video.isEmpty());
        QVERIFY2(unmuted.audio.size() >= 10, qPrintable(QString::number(unmuted.audio.size())));
        // Nothing of the muted second; AAC stamps its first packet a frame or two early.
        QVERIFY2(unmuted.audio.first() >= 0.7, qPrintable(QString::number(unmuted.audio.first())));
    }

    // Without the camera the stream goes on with sound alone; with the camera
    // back the picture returns, its times going on from where they stopped.
    void test_camera_off_the_stream_and_back() {
        Shell shell(QSize(960, 640));
        BroadcastModel* publisher = nullptr;
        QVERIFY(go_live(publisher));
        shell.run_media(2000);
        BroadcastModel::remove_cam();
        shell.run_media(2000);
        BroadcastModel::attach_cam();
        shell.run_media(2000);
        BroadcastModel::stop_publish();
        QTRY_VERIFY(!_site.site->recordings().isEmpty() && !_site.site->recordings().last().open);

        const PacketTimes times = packet_times(_site.site->recordings().last().path);
        QVERIFY(times.video.size() >= 32);
        QVERIFY(std::is_sorted(times.video.begin(), times.video.end()));
        QVERIFY(std::is_sorted(times.audio.begin(), times.audio.end()));
        qsizetype widest = 1;
        for (qsizetype i = 1; i < times.video.size(); ++i)
            if (times.video[i] - times.video[i - 1] > times.video[widest] - times.video[widest - 1])
                widest = i;
        const double gap_from = times.video[widest - 1];
        const double gap_to = times.video[widest];
        // The two seconds without the camera, less a frame of slack; the picture
        // is back with the camera, on the new encoder's first key frame.
        QVERIFY2(gap_to - gap_from >= 1.9 && gap_to - gap_from < 2.5,
                 qPrintable(QStringLiteral("%1..%2").arg(gap_from).arg(gap_to)));
        QVERIFY(gap_from >= 1.0);                     // video before the gap
        QVERIFY(times.video.last() - gap_to >= 0.5);  // and after it
        QList<double> sound_in_gap;
        for (double t : times.audio)
            if (t > gap_from && t < gap_to)
                sound_in_gap.append(t);
        // AAC at 11025 Hz: a packet each 93 ms, without a pause.
        QVERIFY2(sound_in_gap.size() >= 15, qPrintable(QString::number(sound_in_gap.size())));
        QVERIFY(sound_in_gap.first() - gap_from < 0.3 && gap_to - sound_in_gap.last() < 0.3);
        for (qsizetype i = 1; i < sound_in_gap.size(); ++i)
            QVERIFY2(sound_in_gap[i] - sound_in_gap[i - 1] < 0.3, qPrintable(QString::number(sound_in_gap[i])));
        QCOMPARE(testsupport::Probe::decode_video(_site.site->recordings().last().path).errors, QByteArray());
    }

private:
    // Logs in and publishes; the publisher once it publishes.
    bool go_live(BroadcastModel*& publisher) {
        if (!_site.log_in())
            return false;
        publisher = BroadcastModel::instance();
        BroadcastModel::start_publish();
        return QTest::qWaitFor([&] { return publisher->stream() && publisher->stream()->publishing(); }, 20000);
    }

    QStringList publish_lines() const {
        QStringList lines;
        for (const QString& line : _site.site->rtmp_log())
            if (line.startsWith(QLatin1String("publish ")))
                lines.append(line);
        return lines;
    }

    SiteFixture _site;
};

QTEST_MAIN(TestBroadcastMedia)
#include "tst_broadcast_media.moc"
