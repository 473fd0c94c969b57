// The whole publish against a real server: a private nginx with its RTMP
// module on a free loopback port records what NetStream sends, tag by tag
// from an FLV that ffmpeg makes here; ffprobe then reads the recording.
#include "platform/rtmp/Amf0Reader.h"
#include "platform/rtmp/FlvTags.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetErrorEvent.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "platform/rtmp/SharedObject.h"
#include "platform/rtmp/SyncEvent.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace platform::rtmp;

namespace {

// Gathers the events of one dispatcher so that a test can wait on them and compare them later. The
// test uses a separate instance for the connection, the stream and the shared object, which keeps
// their events apart.
class Recorder : public QObject {
public:
    // Status codes in order of arrival, so comparing the whole list also catches an unexpected
    // extra status.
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

// Tries the usual install paths first and then asks dpkg which files the package installed. If
// dpkg is absent or does not know the package, there is no output to match and the result is an
// empty string.
QString find_module() {
    for (const QString& path : {QStringLiteral("/usr/lib/nginx/modules/ngx_rtmp_module.so"),
                                QStringLiteral("/usr/lib/x86_64-linux-gnu/nginx/modules/ngx_rtmp_module.so")})
        if (QFile::exists(path))
            return path;
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-L"), QStringLiteral("libnginx-mod-rtmp")});
    dpkg.waitForFinished();
    for (const QString& line : QString::fromUtf8(dpkg.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.endsWith(QLatin1String("ngx_rtmp_module.so")))
            return line.trimmed();
    return QString();
}

// Listening on port 0 makes the system pick an unused port. The probe is closed when it goes out
// of scope on return, which leaves the port for nginx to bind.
quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs a program to its end and succeeds only on a normal exit with code 0 within the time limit.
// A failure is logged with the program's error output, and out is then left untouched.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeout_ms = 60000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(QLatin1Char(' ')) << p.readAllStandardError();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

} // namespace

class TestRtmpNginx : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Declared after _dir and so destroyed before it: the process is gone before the folder it
    // works in is removed.
    QProcess _nginx;
    quint16 _port = 0;
    QString _records;

private slots:
    // Checks the tools, lays out a private nginx folder, writes its configuration and starts it. A
    // check that fails here keeps the test itself from running, with a message that says what is
    // missing.
    void initTestCase() {
        for (const char* tool : {"ffmpeg", "ffprobe"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        // Given a list of folders, the search looks only there and not in PATH, which often lacks
        // /usr/sbin for ordinary users.
        const QString nginx =
            QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"});
        QVERIFY2(!nginx.isEmpty(), "nginx is not installed (tools/install-deps)");
        const QString module = find_module();
        QVERIFY2(!module.isEmpty(), "libnginx-mod-rtmp is not installed (tools/install-deps)");
        QVERIFY(_dir.isValid());
        // nginx's worker runs as nobody: it must reach the folder and write records.
        QFile::setPermissions(_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
        QDir root(_dir.path());
        QVERIFY(root.mkpath(QStringLiteral("conf")) && root.mkpath(QStringLiteral("logs")) &&
                root.mkpath(QStringLiteral("records")));
        _records = root.filePath(QStringLiteral("records"));
        // Qt spends one hex digit each on owner, user, group and other, so 0x7777 grants read,
        // write and enter to everyone. The worker creates the recordings here under its own
        // account.
        QFile::setPermissions(_records, QFileDevice::Permissions(0x7777));
        _port = free_port();
        QFile conf(root.filePath(QStringLiteral("conf/nginx.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // "daemon off" keeps nginx as the direct child, so the process id that QProcess knows is
        // the one to signal. "record_unique off" gives the recording the plain stream name, and
        // the test relies on finding test.flv.
        conf.write(
            QStringLiteral("load_module %1;\n"
                           "daemon off;\n"
                           "worker_processes 1;\n"
                           "pid logs/nginx.pid;\n"
                           "error_log logs/error.log info;\n"
                           "events { worker_connections 64; }\n"
                           "rtmp { server { listen 127.0.0.1:%2; chunk_size 4096;\n"
                           "  application live { live on; record all; record_path %3; record_unique off; }\n"
                           "} }\n")
                .arg(module)
                .arg(_port)
                .arg(_records)
                .toUtf8());
        // Closing writes out the buffered text, which must be on disk before nginx reads it.
        conf.close();
        _nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The -p folder is the base for the relative paths here and in the configuration, so logs
        // and the pid file stay inside the temporary folder.
        _nginx.start(nginx, {QStringLiteral("-c"), QStringLiteral("conf/nginx.conf"), QStringLiteral("-p"),
                             _dir.path() + QLatin1Char('/'), QStringLiteral("-e"),
                             QStringLiteral("logs/error.log")});
        QVERIFY(_nginx.waitForStarted());
        // A started process may not be listening yet. The macro evaluates the lambda again until a
        // connection succeeds or ten seconds pass.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                // Each attempt uses a new socket, which is dropped on return and leaves no state
                // from a refused one.
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, _port);
                return s.waitForConnected(200);
            }(),
            10000);
    }

    void cleanupTestCase() {
        // Also covers a setup that failed before nginx was started, when there is no process id to
        // signal.
        if (_nginx.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(_nginx.processId()), SIGQUIT);
        // SIGQUIT asks nginx to shut down gracefully. If it has not ended after ten seconds, it is
        // killed so that the test run cannot hang.
        if (!_nginx.waitForFinished(10000))
            _nginx.kill();
    }

    // Media may only be sent after the connection and then the publish have been confirmed, so
    // each stage waits for its status. The recording is inspected after both ends are closed.
    void test_publish_an_flv_tag_by_tag_and_nginx_records_it() {
        const QString source = _dir.filePath(QStringLiteral("source.flv"));
        // Two seconds at 16 frames a second give 32 pictures of 360x240, with AAC sound beside
        // them. The checks on counts, size, codecs and duration further down depend on these
        // settings.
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
        const QByteArray flv = file.readAll();

        NetConnection conn;
        Recorder conn_rec, stream_rec, so_rec;
        conn_rec.listen(conn);
        QVERIFY(conn.connect(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(_port)));
        // The wait keeps the event loop running, which the connection needs in order to make
        // progress.
        QTRY_COMPARE_WITH_TIMEOUT(conn_rec.statuses, QStringList{"NetConnection.Connect.Success"}, 10000);

        // nginx says nothing to shared-object messages: nothing may wait for it.
        auto so = SharedObject::get_remote(QStringLiteral("broadcastSyncData"), conn.uri());
        // The shared object is connected before the publish on purpose: its unanswered request
        // must not hold up the stream on the same connection.
        QVERIFY(so && so->connect(&conn));
        so_rec.listen(*so);

        NetStream stream(&conn);
        stream_rec.listen(stream);
        QVERIFY(stream.publish(QStringLiteral("test")));
        QTRY_VERIFY_WITH_TIMEOUT(stream_rec.statuses.contains(QStringLiteral("NetStream.Publish.Start")),
                                 10000);

        FlvReader reader(flv);
        FlvTag tag;
        int audio = 0, video = 0, data = 0;
        // Tags go out as fast as they are read, not at the pace of their timestamps. The original
        // timestamps are passed along, so the recording should still last about two seconds.
        while (reader.next(tag)) {
            if (tag.type == message_type::AUDIO) {
                QVERIFY(stream.send_audio(tag.timestamp_ms, tag.data));
                ++audio;
            } else if (tag.type == message_type::VIDEO) {
                QVERIFY(stream.send_video(tag.timestamp_ms, tag.data));
                ++video;
            } else if (tag.type == message_type::DATA_AMF0) {
                // A script tag holds two AMF0 values, a name and the metadata. Only the second is
                // handed on.
                const auto values = Amf0Reader::read_all(tag.data);
                QVERIFY2(values.ok() && values.values.size() == 2, qPrintable(values.error));
                QVERIFY(stream.send_meta_data(values.values[1]));
                ++data;
            }
            // Above 256 KiB the loop pauses until less than 64 KiB is queued. The waiting runs the
            // event loop so that the queue can drain, and the gap between the limits avoids a
            // pause at every tag.
            if (stream.queued_bytes() > 256 * 1024)
                QTRY_VERIFY(stream.queued_bytes() < 64 * 1024);
        }
        // The loop ends the same way on a damaged tag as at the end of the file, so the reader is
        // asked which it was.
        QVERIFY2(!reader.failed(), qPrintable(reader.error()));
        // The video count is at least the 32 pictures; a sequence header tag comes on top of them.
        QVERIFY(audio > 10 && video >= 32 && data == 1);
        // Everything queued must have left before the stream is closed, or the end of the
        // recording could be missing.
        QTRY_COMPARE(stream.queued_bytes(), 0);
        QCOMPARE(stream.queued_media_ms(), 0u);
        QVERIFY(conn.connected());
        // The server never answered the shared object, so no sync may have been reported.
        QCOMPARE(so_rec.syncs, 0);

        stream.close();
        conn.close();
        QVERIFY(conn_rec.errors.isEmpty());

        // The recording is finished once nginx has seen the publisher go.
        const QString recording = QDir(_records).filePath(QStringLiteral("test.flv"));
        QJsonObject probe;
        // The file may exist while nginx is still writing it. Polling goes on until ffprobe finds
        // both streams and at least 1.8 seconds, and the last result stays in probe for the checks
        // below.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QByteArray out;
                if (!QFile::exists(recording) ||
                    !run(QStringLiteral("ffprobe"),
                         {"-v", "error", "-show_entries",
                          "stream=codec_type,codec_name,width,height:format=duration", "-of", "json",
                          recording},
                         &out))
                    return false;
                probe = QJsonDocument::fromJson(out).object();
                // ffprobe writes the duration as a JSON string, hence the conversion. A missing
                // duration becomes 0 and simply leads to another try.
                return probe[QStringLiteral("streams")].toArray().size() == 2 &&
                       probe[QStringLiteral("format")][QStringLiteral("duration")].toString().toDouble() >=
                           1.8;
            }(),
            15000);
        QJsonObject video_stream, audio_stream;
        // The streams are told apart by type, so their order in the recording does not matter.
        for (const QJsonValue& s : probe[QStringLiteral("streams")].toArray()) {
            if (s[QStringLiteral("codec_type")] == QLatin1String("video"))
                video_stream = s.toObject();
            else if (s[QStringLiteral("codec_type")] == QLatin1String("audio"))
                audio_stream = s.toObject();
        }
        QCOMPARE(video_stream[QStringLiteral("codec_name")].toString(), QStringLiteral("h264"));
        QCOMPARE(video_stream[QStringLiteral("width")].toInt(), 360);
        QCOMPARE(video_stream[QStringLiteral("height")].toInt(), 240);
        QCOMPARE(audio_stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
        const double duration =
            probe[QStringLiteral("format")][QStringLiteral("duration")].toString().toDouble();
        // The poll has already ensured the lower bound. The upper one catches timestamps that were
        // stretched on the way, with some room around the two seconds of the source.
        QVERIFY2(duration >= 1.8 && duration <= 2.6, qPrintable(QString::number(duration)));
    }
};

// Runs the test with an event loop but without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestRtmpNginx)
#include "tst_rtmp_nginx.moc"
