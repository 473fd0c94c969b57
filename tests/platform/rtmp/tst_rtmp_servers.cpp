// The whole publish against real servers of two makes, each on a free
// loopback port: a private nginx with its RTMP module, and ffmpeg's own
// listener. Each records what NetStream sends, tag by tag from an FLV that
// ffmpeg makes here; ffprobe then reads the recording.
#include "platform/rtmp/Amf0Reader.h"
#include "platform/rtmp/FlvTags.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetErrorEvent.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "platform/rtmp/SharedObject.h"
#include "platform/rtmp/SyncEvent.h"
#include "support/FfmpegRtmp.h"
#include "support/NginxRtmp.h"
#include "support/Probe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace platform::rtmp;

namespace {

// Keeps what one dispatcher reports. publish() gives the connection, the stream and the shared
// object a recorder each, so that a status of one is not taken for another's.
class Recorder : public QObject {
public:
    QStringList statuses;
    int syncs = 0;
    QStringList errors;
    void on_status(NetStatusEvent& e) { statuses << e.code(); }
    void on_sync() { ++syncs; }
    void on_error(NetErrorEvent& e) { errors << e.text(); }
    void listen(platform::EventDispatcher& d) {
        d.add_event_listener(NetStatusEvent::NET_STATUS, this, &Recorder::on_status);
        d.add_event_listener(SyncEvent::SYNC, this, &Recorder::on_sync);
        d.add_event_listener(NetErrorEvent::IO_ERROR, this, &Recorder::on_error);
    }
};

// Blocks until the program ends or timeout_ms has passed. On failure it logs the command with its
// error output and leaves out as it was; with a null out the standard output is dropped.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeout_ms = 60000) {
    QProcess p;
    p.start(program, args);
    // The exit status and code mean something only once the process has ended, so the wait is
    // tested first. A crash shows in exitStatus, a refusal of the arguments in exitCode.
    if (!p.waitForFinished(timeout_ms) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(QLatin1Char(' ')) << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

} // namespace

class TestRtmpServers : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase() {
        for (const char* tool : {"ffmpeg", "ffprobe"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        QVERIFY(_dir.isValid());
        const QString source = _dir.filePath(QStringLiteral("source.flv"));
        // Two seconds at 16 frames a second give 32 pictures, the least that publish() accepts;
        // AAC frames of 1024 samples at 11025 Hz give about 21, well over its 10.
        // check_recording() expects the same size and length.
        QVERIFY(run(QStringLiteral("ffmpeg"),
                    {"-hide_banner", "-loglevel", "error",    "-y",
                     "-f",           "lavfi",     "-i",       "testsrc=size=360x240:rate=16",
                     "-f",           "lavfi",     "-i",       "sine=frequency=440:sample_rate=11025",
                     "-t",           "2",         "-c:v",     "libx264",
                     "-profile:v",   "baseline",  "-pix_fmt", "yuv420p",
                     "-g",           "16",        "-c:a",     "aac",
                     "-ac",          "1",         source}));
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadOnly));
        _flv = file.readAll();
    }

    void test_publish_an_flv_tag_by_tag_and_nginx_records_it() {
        testsupport::NginxRtmp nginx;
        QString error;
        QVERIFY2(nginx.start(&error), qPrintable(error));
        publish(nginx.server() + QStringLiteral("/live"), QStringLiteral("test"));
        // A failed check inside publish() returns from publish() alone, so the test has to look
        // for the failure itself before it waits for a recording.
        if (QTest::currentTestFailed())
            return;
        // The recording is finished once nginx has seen the publisher go.
        check_recording(nginx.recording(QStringLiteral("test")));
    }

    // ffmpeg's listener answers FCPublish with "onFCPublish" alone, without a
    // transaction id, and passes over the shared object's messages.
    void test_publish_to_ffmpegs_own_listener() {
        testsupport::FfmpegRtmp ffmpeg;
        QString error;
        QVERIFY2(ffmpeg.start(QStringLiteral("test"), &error), qPrintable(error));
        publish(ffmpeg.server() + QStringLiteral("/live"), QStringLiteral("test"));
        if (QTest::currentTestFailed()) {
            qWarning().noquote() << ffmpeg.take_log();
            return;
        }
        // The exit code holds only once the process has ended, and the recording is whole only
        // then.
        QTRY_VERIFY_WITH_TIMEOUT(!ffmpeg.running(), 15000);
        QVERIFY2(ffmpeg.exit_code() == 0, qPrintable(ffmpeg.take_log()));
        check_recording(ffmpeg.recording());
    }

private:
    QByteArray _flv;

    // The publish as the application makes it: connect, ask for the shared
    // object, publish, every tag of the FLV, then close.
    void publish(const QString& application, const QString& name) {
        // Declared before the stream, which is given its address, and so destroyed after it.
        NetConnection conn;
        Recorder conn_rec, stream_rec, so_rec;
        conn_rec.listen(conn);
        QVERIFY(conn.connect(application));
        // The list has to equal this one entry: an earlier status of another kind makes the wait
        // run out.
        QTRY_COMPARE_WITH_TIMEOUT(conn_rec.statuses, QStringList{"NetConnection.Connect.Success"}, 10000);

        // Neither server says anything to shared-object messages: nothing may wait for it.
        auto so = SharedObject::get_remote(QStringLiteral("broadcastSyncData"), conn.uri());
        QVERIFY(so && so->connect(&conn));
        so_rec.listen(*so);

        NetStream stream(&conn);
        stream_rec.listen(stream);
        QVERIFY(stream.publish(name));
        // Media goes out only after the start has been reported, not as soon as publish() returns
        // true. Other statuses may come before it, hence contains().
        QTRY_VERIFY_WITH_TIMEOUT(stream_rec.statuses.contains(QStringLiteral("NetStream.Publish.Start")),
                                 10000);

        FlvReader reader(_flv);
        FlvTag tag;
        int audio = 0, video = 0, data = 0;
        while (reader.next(tag)) {
            if (tag.type == message_type::AUDIO) {
                QVERIFY(stream.send_audio(tag.timestamp_ms, tag.data));
                ++audio;
            } else if (tag.type == message_type::VIDEO) {
                QVERIFY(stream.send_video(tag.timestamp_ms, tag.data));
                ++video;
            } else if (tag.type == message_type::DATA_AMF0) {
                const auto values = Amf0Reader::read_all(tag.data);
                // A data tag holds a name and then the metadata. The count is checked before index
                // 1 is read, and only the metadata is handed on.
                QVERIFY2(values.ok() && values.values.size() == 2, qPrintable(values.error));
                QVERIFY(stream.send_meta_data(values.values[1]));
                ++data;
            }
            // Above 262144 queued bytes the loop stops, and the wait runs the event loop until
            // fewer than 65536 are left. The gap between the two marks keeps it from stopping
            // again at nearly every tag.
            if (stream.queued_bytes() > 256 * 1024)
                QTRY_VERIFY(stream.queued_bytes() < 64 * 1024);
        }
        // The loop ends when next() returns false; failed() tells a damaged file from one read to
        // its end.
        QVERIFY2(!reader.failed(), qPrintable(reader.error()));
        QVERIFY(audio > 10 && video >= 32 && data == 1);
        QTRY_COMPARE(stream.queued_bytes(), 0);
        // Media counts as queued until the server has acknowledged it.
        QTRY_COMPARE(stream.queued_media_ms(), 0u);
        QVERIFY(conn.connected());
        QCOMPARE(so_rec.syncs, 0);

        // Closed only after the queues are empty, so that the tail of the media is not cut off.
        // The errors are checked last, to take in those raised while closing.
        stream.close();
        conn.close();
        QVERIFY2(conn_rec.errors.isEmpty(), qPrintable(conn_rec.errors.join(QLatin1Char('\n'))));
    }

    static void check_recording(const QString& recording) {
        testsupport::Probe probe;
        // Each try probes the file again, since the server may still be writing it; the checks
        // below read the result of the last try.
        QTRY_VERIFY_WITH_TIMEOUT((probe = testsupport::Probe::of(recording)).streams.size() == 2 &&
                                     probe.duration_s >= 1.8,
                                 15000);
        const QJsonObject video_stream = probe.stream(QStringLiteral("video"));
        const QJsonObject audio_stream = probe.stream(QStringLiteral("audio"));
        QCOMPARE(video_stream[QStringLiteral("codec_name")].toString(), QStringLiteral("h264"));
        QCOMPARE(video_stream[QStringLiteral("width")].toInt(), 360);
        QCOMPARE(video_stream[QStringLiteral("height")].toInt(), 240);
        QCOMPARE(audio_stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
        // The source lasts 2 s; the upper bound catches timestamps stretched on the way.
        QVERIFY2(probe.duration_s >= 1.8 && probe.duration_s <= 2.6,
                 qPrintable(QString::number(probe.duration_s)));
    }
};

QTEST_GUILESS_MAIN(TestRtmpServers)
#include "tst_rtmp_servers.moc"
