// The stand-in site's RTMP side against real clients: the ffmpeg tool and
// ffprobe, our own NetConnection, NetStream and SharedObject, and raw bytes.
#include "SiteClient.h"

#include "devsite/Config.h"
#include "devsite/Site.h"
#include "devsite/rtmp/ChatApp.h"
#include "devsite/rtmp/ChatReadmissions.h"
#include "devsite/rtmp/RtmpPeer.h"
#include "platform/VirtualClock.h"
#include "platform/rtmp/ChunkWriter.h"
#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/Handshake.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "platform/rtmp/SharedObject.h"
#include "platform/rtmp/SyncEvent.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using devsite::Config;
using devsite::Site;
using namespace platform::rtmp;

namespace {

// Each test starts a whole site inside the test process, talks to it over real local sockets and
// checks both ends: the statuses, syncs and chat lines a client receives, and the recordings, log
// and connection count the site keeps. A publish needs a stream name first, which is obtained over
// HTTP by logging in and presenting the broadcast's ticket. Only then can a player-like client,
// the ffmpeg tool or raw bytes use the RTMP port. Results arrive through the event loop, so most
// checks wait for a state and do not read it at once. The site and its HTTP client are rebuilt for
// every run.
const QString SUCCESS = QStringLiteral("NetConnection.Connect.Success");
const QString CLOSED = QStringLiteral("NetConnection.Connect.Closed");
const QString REJECTED = QStringLiteral("NetConnection.Connect.Rejected");

// Statuses and chat lines of one client connection.
class Client : public QObject {
public:
    // Both handlers are set before any connect, so the first status and the first chat line are
    // not missed. A drawMessage call without arguments is stored as a default value, which keeps
    // the number of lines equal to the number of calls.
    Client() {
        conn.add_event_listener(NetStatusEvent::NET_STATUS, this, &Client::on_status);
        conn.set_client_method(QStringLiteral("drawMessage"), [this](const std::vector<Amf0Value>& args) {
            lines.push_back(args.empty() ? Amf0Value() : args.front());
            return Amf0Value();
        });
    }
    // Appends to both lists together, so codes[i] and infos[i] describe the same event.
    void on_status(NetStatusEvent& e) {
        codes.append(e.code());
        infos.push_back(e.info());
    }
    NetConnection conn;
    QStringList codes;
    std::vector<Amf0Value> infos;
    // First argument of each drawMessage call, in order of arrival.
    std::vector<Amf0Value> lines;
};

// Turns each sync event into one line of text, so a test can compare the kind, names and order of
// changes and also count the events.
class SyncJournal : public QObject {
public:
    // A change with a name becomes "code:name" and one without stays a bare code. A first sync
    // therefore reads "clear change:objData change:onliners".
    void on_sync(SyncEvent& e) {
        QStringList parts;
        for (const SyncChange& c : e.change_list())
            parts << (c.name.empty() ? c.code_text() : c.code_text() + ':' + QString::fromStdString(c.name));
        syncs.append(parts.join(' '));
    }
    QStringList syncs;
};

// A new writer for each message means the bytes do not depend on what an earlier call wrote, so
// tests can join, cut or send them alone.
QByteArray chunk(std::uint32_t csid, std::uint8_t type, std::uint32_t stream_id, const QByteArray& payload) {
    ChunkWriter writer;
    QByteArray out;
    writer.write(csid, type, 0, stream_id, payload, out);
    return out;
}

// Encodes a command by hand and puts it on chunk stream 3, so a test can send what NetConnection
// would not, such as a command before connect. The command object is AMF null unless given.
QByteArray command(const QString& name, double transaction, std::vector<Amf0Value> args = {},
                   Amf0Value object = Amf0Value::null(), std::uint32_t stream_id = 0) {
    return chunk(3, message_type::COMMAND_AMF0, stream_id,
                 CommandMessage{name, transaction, std::move(object), std::move(args)}.encode());
}

// The smallest connect the tests need: transaction 1, as RTMP prescribes for connect, and the
// application name in the command object.
QByteArray connect_live() {
    return command(QStringLiteral("connect"), 1, {}, Amf0Value::object({{"app", "live"}}));
}

// Keeps the last 2000 characters, where the final error stands. Reading empties the buffer, so a
// second call does not return the same text.
QString ffmpeg_error(QProcess& p) {
    return QString::fromLocal8Bit(p.readAllStandardError()).right(2000);
}

} // namespace

// Only the temporary directory outlives a single run. The site and its client belong to one run,
// between init() and cleanup().
class TestDevsiteRtmp : public QObject {
    Q_OBJECT

    QTemporaryDir _recordings;
    std::unique_ptr<Site> _site;
    // Built from *_site, so it has to go before the site does.
    std::unique_ptr<SiteClient> _client;

    SiteClient& c() { return *_client; }
    // The port is asked for on every call, because it is known only once the site has started and
    // the RTMP side can be restarted within a test.
    QString url(const QString& app) const {
        return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(_site->rtmp_port()).arg(app);
    }
    // A missing broadcast or id reads as 0.
    int demo_id() const {
        return _site->broadcast_of(QStringLiteral("demo")).value(QStringLiteral("id")).toInt();
    }

    // The stream name that the address endpoint gives the owner, after a real login.
    QString issue_stream() {
        // The session and the ticket are both sent to the address endpoint: the session comes from
        // a login over HTTP, the ticket straight from the site object.
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        const QString ticket =
            _site->broadcast_of(QStringLiteral("demo")).value(QStringLiteral("viewTicket")).toString();
        const auto load = c().post_form(QStringLiteral("/broadcast/view/url/?ktulhu=1"),
                                        {{QStringLiteral("ticket"), ticket}, {QStringLiteral("sid"), sid}});
        // An empty name stands for failure, so callers that need a name check for it.
        if (!SiteClient::wait(load))
            return QString();
        return load->json().value(QStringLiteral("_streamName")).toString();
    }

    // Waits for a status newer than those already recorded, since a client may be reconnecting.
    // With Success and Closed in the list the count is 2, so the wait ends at the third entry, and
    // only that one is judged.
    bool connected(Client& client, const QString& app, std::vector<Amf0Value> args = {}) {
        const qsizetype before = client.codes.size();
        client.conn.connect(url(app), std::move(args));
        return QTest::qWaitFor([&] { return client.codes.size() > before; }) &&
               client.codes.last() == SUCCESS;
    }

    // Starts the tool and returns at once; the caller waits for the end. Because of -re the input
    // is read at its natural speed, so a two-second clip takes about two seconds to publish. The
    // caller owns the process, and destroying it early kills it.
    std::unique_ptr<QProcess> ffmpeg(const QString& stream, int seconds) {
        auto p = std::make_unique<QProcess>();
        // The size, sample rate and single audio channel chosen here are what the recording test
        // later expects from ffprobe. With 16 frames a second and -g 16, there is a key frame at
        // least once a second.
        p->start(QStringLiteral("ffmpeg"), {"-hide_banner",
                                            "-loglevel",
                                            "error",
                                            "-re",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc=size=360x240:rate=16",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=f=440:sample_rate=11025",
                                            "-t",
                                            QString::number(seconds),
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-c:v",
                                            "libx264",
                                            "-profile:v",
                                            "baseline",
                                            "-g",
                                            "16",
                                            "-c:a",
                                            "aac",
                                            "-ac",
                                            "1",
                                            "-f",
                                            "flv",
                                            url(QStringLiteral("live/") + stream)});
        return p;
    }

    // Handshaken raw connection; false when the server did not answer.
    static bool handshake(QTcpSocket& socket) {
        Handshake h(Handshake::Role::CLIENT);
        socket.write(h.start());
        // The server's answer is one version byte and two packets. Waiting for all of it lets a
        // single feed finish the handshake.
        if (!QTest::qWaitFor([&] { return socket.bytesAvailable() >= 1 + 2 * Handshake::PACKET_BYTES; }))
            return false;
        QByteArray reply;
        // Reads exactly the handshake and no more, so anything that follows stays in the socket
        // for the test to notice. A negative result is an error, and done() must hold because the
        // whole answer was given.
        if (h.feed(socket.read(1 + 2 * Handshake::PACKET_BYTES), reply) < 0 || !h.done())
            return false;
        // The client's last packet completes the handshake for the server; commands may follow
        // only after it.
        socket.write(reply);
        return true;
    }

private slots:
    // Qt Test calls this before every test function and again for every data row, so no row sees
    // the broadcasts, sessions or connections of another.
    void init() {
        Config config = Config::for_tests();
        // The directory is named after the test function, which keeps the files of different
        // functions apart; rows of one function share the name.
        config.recordings_dir =
            _recordings.filePath(QStringLiteral("rec%1").arg(QTest::currentTestFunction()));
        _site = std::make_unique<Site>(config);
        QString error;
        // If the start fails, the test body is skipped and the error text is shown. The client is
        // not built then, and cleanup() copes with the null pointer.
        QVERIFY2(_site->start(&error), qPrintable(error));
        _client = std::make_unique<SiteClient>(*_site);
    }
    // The client refers to the site, so it is released first.
    void cleanup() {
        _client.reset();
        _site.reset();
    }

    void test_ffmpeg_publishes_are_recorded_one_file_each() {
        // Missing tools fail the test and do not skip it.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(), "ffmpeg is required");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(), "ffprobe is required");
        const QString stream = issue_stream();
        QVERIFY(!stream.isEmpty());
        const QList<int> seconds{2, 1};
        // Each publish ends before the next begins, so the recordings come in the order of this
        // list and the same stream name can be used twice.
        for (int s : seconds) {
            auto p = ffmpeg(stream, s);
            QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 60000);
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     qPrintable(ffmpeg_error(*p)));
        }
        // The tool may exit before the server has seen the end of the connection, so both the
        // count and the closing of the last file are waited for.
        QTRY_COMPARE(_site->recordings().size(), 2);
        QTRY_VERIFY(!_site->recordings().last().open);

        for (int i = 0; i < seconds.size(); ++i) {
            const devsite::RecordingInfo r = _site->recordings().at(i);
            // Files are numbered from 1 per stream name: the first publish gives the name with
            // _1.flv, the second with _2.flv.
            QCOMPARE(QFileInfo(r.path).fileName(), QStringLiteral("%1_%2.flv").arg(stream).arg(i + 1));
            QCOMPARE(r.broadcast, demo_id());
            QProcess probe;
            probe.start(QStringLiteral("ffprobe"),
                        {"-v", "error", "-show_entries",
                         "stream=codec_name,width,height,sample_rate,channels:format=duration", "-of", "json",
                         r.path});
            QTRY_VERIFY_WITH_TIMEOUT(probe.state() == QProcess::NotRunning, 30000);
            const QJsonObject info = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
            QJsonObject video, audio;
            // The order of streams in the file is not assumed; each is recognised by its codec. If
            // one is missing, its object stays empty and the comparisons below fail.
            for (const QJsonValue& v : info.value(QStringLiteral("streams")).toArray()) {
                if (v[QStringLiteral("codec_name")] == QStringLiteral("h264"))
                    video = v.toObject();
                else if (v[QStringLiteral("codec_name")] == QStringLiteral("aac"))
                    audio = v.toObject();
            }
            QCOMPARE(video.value(QStringLiteral("width")).toInt(), 360);
            QCOMPARE(video.value(QStringLiteral("height")).toInt(), 240);
            // ffprobe writes the sample rate as text but the channel count as a number, hence the
            // two ways of reading. The duration below is text as well.
            QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("11025"));
            QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 1);
            const double duration =
                info[QStringLiteral("format")][QStringLiteral("duration")].toString().toDouble();
            // Encoders and containers do not cut to the exact moment, so half a second is allowed:
            // the two-second clip may read from 1.5 to 2.5.
            QVERIFY2(qAbs(duration - seconds[i]) < 0.5, qPrintable(QString::number(duration)));
        }
        // The listing tells files apart without spelling the stream name.
        const auto listed = c().get(QStringLiteral("/_dev/recordings"));
        QVERIFY(SiteClient::wait(listed));
        // The raw response body is searched, so the name may not appear in any field, path or file
        // name.
        QVERIFY(!listed->body.contains(stream.toUtf8()));
        QCOMPARE(listed->json().value(QStringLiteral("files")).toArray().size(), 2);
    }

    void test_ffmpeg_under_a_name_never_issued_is_refused() {
        // The result is dropped on purpose of the setup: the broadcast now has a real name, and
        // the one tried below shares only its beginning.
        issue_stream();
        auto p = ffmpeg(QStringLiteral("stream%1_guess").arg(demo_id()), 1);
        QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 60000);
        // The refusal must reach the tool as a failure, leave no recording and be noted in the
        // log.
        QVERIFY(p->exitCode() != 0);
        QVERIFY(_site->recordings().isEmpty());
        QVERIFY(_site->rtmp_log().contains(QStringLiteral("publish refused")));
    }

    // The rows name a kind of mistake and not a stream name, because the issued name exists only
    // once the site is running.
    void test_bad_stream_names_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unknown") << "unknown";
        QTest::newRow("issued name with a suffix") << "suffix";
        QTest::newRow("issued name in capitals") << "capitals";
        QTest::newRow("name of a removed broadcast") << "removed";
        QTest::newRow("never handed out") << "not issued";
    }
    void test_bad_stream_names() {
        QFETCH(QString, kind);
        // For "not issued" the endpoint is not called at all, so the broadcast exists but has no
        // name to publish under.
        const QString issued = kind == QLatin1String("not issued") ? QString() : issue_stream();
        QString name = QStringLiteral("nosuchstream");
        if (kind == QLatin1String("suffix"))
            name = issued + 'x';
        else if (kind == QLatin1String("capitals"))
            name = issued.toUpper();
        else if (kind == QLatin1String("removed")) {
            // The name itself is correct and was valid until the next line removes its broadcast.
            name = issued;
            _site->remove_broadcast(QStringLiteral("demo"));
        } else if (kind == QLatin1String("not issued"))
            name = QStringLiteral("stream%1_").arg(demo_id()); // the form, but no name the endpoint gave

        Client client;
        QVERIFY(connected(client, QStringLiteral("live")));
        NetStream stream(&client.conn);
        // Used only for its on_status and its list of codes; its own connection is never opened.
        // Statuses of the stream thus stay apart from those of the connection.
        Client stream_statuses;
        stream.add_event_listener(NetStatusEvent::NET_STATUS, &stream_statuses, &Client::on_status);
        stream.publish(name);
        QTRY_COMPARE(stream_statuses.codes, QStringList{QStringLiteral("NetStream.Publish.BadName")});
        // A bad name costs the client the whole connection, not just the stream: the stream gets
        // BadName and the connection is closed by the server.
        QTRY_COMPARE(client.codes, (QStringList{SUCCESS, CLOSED}));
        QTRY_COMPARE(_site->rtmp_connections(), 0);
        QVERIFY(_site->recordings().isEmpty());
    }

    void test_shared_object_first_sync_changes_and_reconnect() {
        const QString stream = issue_stream();
        Client client;
        std::shared_ptr<SharedObject> so =
            SharedObject::get_remote(QStringLiteral("broadcastSyncData"), url(QStringLiteral("live")));
        QVERIFY(so);
        SyncJournal journal;
        // The journal listens before the object is connected, so the first sync is recorded too.
        so->add_event_listener(SyncEvent::SYNC, &journal, &SyncJournal::on_sync);
        QVERIFY(connected(client, QStringLiteral("live")));
        // Asked for before the publish: the connection has no broadcast yet, and is answered at the publish.
        so->connect(&client.conn);
        // Held by pointer so that it can be released before the same connection is opened again.
        auto stream_1 = std::make_unique<NetStream>(&client.conn);
        stream_1->publish(stream);
        // The first sync is a single event: a clear, then both slots with their full values.
        QTRY_COMPARE(journal.syncs, QStringList{QStringLiteral("clear change:objData change:onliners")});
        QCOMPARE(so->data()["objData"]["title"].text(), QStringLiteral("Вечер у реки"));
        QCOMPARE(so->data()["objData"]["rubric_name"].text(), QStringLiteral("Путешествия"));
        QCOMPARE(so->data()["objData"]["broadcastBanned"].number_value(), 0.0);
        QCOMPARE(so->data()["onliners"].number_value(), 0.0);

        QVERIFY(_site->set_onliners(QStringLiteral("demo"), 5));
        QTRY_COMPARE(journal.syncs.size(), 2);
        QCOMPARE(journal.syncs.last(), QStringLiteral("change:onliners"));
        QCOMPARE(so->data()["onliners"].number_value(), 5.0);
        // The broadcast is given by its id here and by login in the other calls; the site accepts
        // both.
        QVERIFY(_site->set_sync_member(QString::number(demo_id()), QStringLiteral("title"),
                                       QStringLiteral("Рассвет")));
        QTRY_COMPARE(journal.syncs.size(), 3);
        // Title is a member inside objData, and a sync reports whole slots, so the change carries
        // the name of the slot. The description checked below shows that the other members
        // survive.
        QCOMPARE(journal.syncs.last(), QStringLiteral("change:objData"));
        QCOMPARE(so->data()["objData"]["title"].text(), QStringLiteral("Рассвет"));
        QCOMPARE(so->data()["objData"]["description"].text(), QStringLiteral("Смотрим закат"));
        // The same value again changes nothing, so nothing is sent.
        QVERIFY(_site->set_onliners(QStringLiteral("demo"), 5));

        // Stops only the RTMP side. The broadcast and its sync data stay in the site, which the
        // values after the reconnect prove.
        _site->stop_rtmp();
        QTRY_COMPARE(client.codes.last(), CLOSED);
        QString error;
        QVERIFY2(_site->start_rtmp(&error), qPrintable(error));
        // The old stream belongs to the connection that was closed, so it goes before the client
        // connects again.
        stream_1.reset();
        QVERIFY(connected(client, QStringLiteral("live")));
        // The object does not return by itself after the drop; it is attached to the new
        // connection and again gets its data once the stream is published.
        so->connect(&client.conn);
        NetStream stream_2(&client.conn);
        stream_2.publish(stream);
        // The fourth event is the new first sync. A sync sent for the repeated count of 5 would
        // have made it the fifth.
        QTRY_COMPARE(journal.syncs.size(), 4);
        QCOMPARE(journal.syncs.last(), QStringLiteral("clear change:objData change:onliners"));
        QCOMPARE(so->data()["onliners"].number_value(), 5.0);
        QCOMPARE(so->data()["objData"]["title"].text(), QStringLiteral("Рассвет"));

        // Removing a slot is reported as a delete with its name, while clearing everything below
        // is a bare clear that leaves the client's copy empty.
        QVERIFY(_site->remove_sync_slot(QStringLiteral("demo"), QStringLiteral("onliners")));
        QTRY_COMPARE(journal.syncs.size(), 5);
        QCOMPARE(journal.syncs.last(), QStringLiteral("delete:onliners"));
        QVERIFY(_site->clear_sync(QStringLiteral("demo")));
        QTRY_COMPARE(journal.syncs.size(), 6);
        QCOMPARE(journal.syncs.last(), QStringLiteral("clear"));
        QCOMPARE(so->data().size(), std::size_t(0));
        so->remove();
    }

    void test_dev_sync_controls_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("expected"); // the member's debug form; "" when it is gone
        // An unquoted number is stored as a number.
        QTest::newRow("number") << "sync?broadcast=demo&name=broadcastBanned&value=1"
                                << "broadcastBanned"
                                << "1";
        // %22 is an encoded quotation mark, so the value arrives as "1" in quotes and becomes
        // text, unlike the bare 1 in the row above.
        QTest::newRow("quoted text") << "sync?broadcast=demo&name=broadcastDelete&value=%221%22"
                                     << "broadcastDelete"
                                     << "\"1\"";
        // A value that needs no quotes to be told from a number or null is taken as text.
        QTest::newRow("plain text") << "sync?broadcast=demo&name=title&value=abc"
                                    << "title"
                                    << "\"abc\"";
        // The word null sets the member to null, which still counts as present. Leaving out the
        // value, as in the next row, removes the member.
        QTest::newRow("null") << "sync?broadcast=demo&name=moderated&value=null"
                              << "moderated"
                              << "null";
        QTest::newRow("no value removes") << "sync?broadcast=demo&name=password_set_by"
                                          << "password_set_by"
                                          << "";
        QTest::newRow("viewers") << "onliners?broadcast=demo&count=12"
                                 << "onliners"
                                 << "12";
    }
    void test_dev_sync_controls() {
        QFETCH(QString, query);
        QFETCH(QString, member);
        QFETCH(QString, expected);
        const auto load = c().post(QStringLiteral("/_dev/") + query);
        QVERIFY(SiteClient::wait(load));
        QCOMPARE(load->status, 200);
        const Amf0Value data = _site->sync_data(QStringLiteral("demo"));
        // The viewer count is a slot of its own beside objData, so it is looked up in a different
        // place. A null pointer means the member is gone.
        const Amf0Value* found = member == QLatin1String("onliners")
                                     ? data.find("onliners")
                                     : data["objData"].find(member.toStdString());
        QCOMPARE(found ? found->to_debug_string() : QString(), expected);
        const auto shown = c().get(QStringLiteral("/_dev/sync?broadcast=%1").arg(demo_id()));
        QVERIFY(SiteClient::wait(shown));
        // The same state seen over HTTP, asked for by id. The member must be listed under objData
        // unless it was removed or is the viewer count. For the null row, the expected text is
        // "null", not empty, so the member has to be there.
        QCOMPARE(shown->json().value(QStringLiteral("objData")).toObject().contains(member),
                 member != QLatin1String("onliners") && !expected.isEmpty());
    }

    void test_dev_controls_refuse_what_they_cannot_do_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<int>("status");
        // The control would work without the Origin header; a foreign origin alone leads to 403.
        QTest::newRow("from a web page") << "rtmp_stop" << QByteArray("http://evil.example") << 403;
        QTest::newRow("GET of a POST control") << "drop_rtmp" << QByteArray() << 405;
        QTest::newRow("unknown broadcast") << "onliners?broadcast=9999&count=1" << QByteArray() << 400;
        QTest::newRow("count not a number") << "onliners?broadcast=demo&count=many" << QByteArray() << 400;
        QTest::newRow("member name not a name")
            << "sync?broadcast=demo&name=a%20b&value=1" << QByteArray() << 400;
        // %20 decodes to a single space, which counts as an empty line.
        QTest::newRow("empty line") << "say?broadcast=demo&login=guest&text=%20" << QByteArray() << 400;
        QTest::newRow("line without login") << "say?broadcast=demo&text=hi" << QByteArray() << 400;
    }
    void test_dev_controls_refuse_what_they_cannot_do() {
        QFETCH(QString, path);
        QFETCH(QByteArray, origin);
        QFETCH(int, status);
        // The method follows from the expected status: only the 405 row is sent as GET, all others
        // as POST.
        const QByteArray method = status == 405 ? "GET" : "POST";
        const QByteArray host = "127.0.0.1:" + QByteArray::number(_site->http_port());
        // The Origin line is left out entirely when the row has none, since an empty header would
        // be a different case.
        const QByteArray headers =
            "Host: " + host + "\r\n" + (origin.isEmpty() ? QByteArray() : "Origin: " + origin + "\r\n");
        const QByteArray request =
            method + " /_dev/" + path.toUtf8() + " HTTP/1.1\r\n" + headers + "Content-Length: 0\r\n\r\n";
        QCOMPARE(SiteClient::statuses(c().raw(request)), QList<int>{status});
        // A refused control must have had no effect: after the refused rtmp_stop the port is still
        // open and a new client gets in.
        QVERIFY(_site->rtmp_port() > 0);
        Client client;
        QVERIFY(connected(client, QStringLiteral("live")));
    }

    void test_chat_admission_data() {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("code");
        // The session decides between admission and the chat's own error code, the room between
        // admission and Rejected. Both rows with a bad room use a valid session, so the room alone
        // is at fault there.
        QTest::newRow("logged-in session") << "demo"
                                           << "mine" << SUCCESS;
        QTest::newRow("session never logged in") << "anonymous"
                                                 << "mine" << devsite::ChatApp::ERROR_CODE;
        QTest::newRow("made-up session") << "made-up"
                                         << "mine" << devsite::ChatApp::ERROR_CODE;
        QTest::newRow("a number for a session") << "number"
                                                << "mine" << devsite::ChatApp::ERROR_CODE;
        QTest::newRow("no argument, never admitted") << "none"
                                                     << "mine" << devsite::ChatApp::ERROR_CODE;
        QTest::newRow("no such room") << "demo"
                                      << "9999" << REJECTED;
        QTest::newRow("no room at all") << "demo"
                                        << "" << REJECTED;
    }
    void test_chat_admission() {
        QFETCH(QString, session);
        QFETCH(QString, room);
        QFETCH(QString, code);
        std::vector<Amf0Value> args;
        // Each kind of session becomes the first connect argument; for "none" no branch applies
        // and the list stays empty.
        if (session == QLatin1String("demo"))
            args.emplace_back(c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345")));
        else if (session == QLatin1String("anonymous"))
            args.emplace_back(c().open_session());
        else if (session == QLatin1String("made-up"))
            args.emplace_back(QStringLiteral("0123456789abcdef0123456789abcdef"));
        else if (session == QLatin1String("number"))
            args.emplace_back(7);
        Client client;
        client.conn.connect(url(QStringLiteral("chat/") +
                                (room == QLatin1String("mine") ? QString::number(demo_id()) : room)),
                            args);
        QTRY_COMPARE(client.codes, QStringList{code});
        // A login refusal carries the message for the user nested in the status, under description
        // and error. Rejected is not checked for one.
        if (code == devsite::ChatApp::ERROR_CODE)
            QCOMPARE(client.infos.front()["description"]["error"]["message"].text(),
                     devsite::ChatApp::LOGIN_MESSAGE);
        // After a refusal the server must also let go of the connection, while an admitted client
        // stays counted.
        if (code != SUCCESS)
            QTRY_COMPARE(_site->rtmp_connections(), 0);
        else
            QCOMPARE(_site->rtmp_connections(), 1);
    }

    void test_reconnect_without_session_is_admitted_once_within_the_window() {
        // Time moves only when the test advances this clock, so the window cannot run out during a
        // slow run.
        platform::VirtualClock clock;
        const QString room = QStringLiteral("chat/%1").arg(demo_id());
        const QString sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        Client first;
        // The first entry has to present a session; it is what earns the later return without one.
        QVERIFY(connected(first, room, {Amf0Value(sid)}));
        // The drop comes from the site and not from the client, as when a connection is lost.
        _site->drop_rtmp_connections();
        QTRY_COMPARE(first.codes.last(), CLOSED);

        Client again, twice;
        QVERIFY(connected(again, room));
        // The log shows that the site recognised the returning member and did not merely let an
        // unknown client in.
        QVERIFY(_site->rtmp_log().contains(QStringLiteral("connect %1 readmitted demo").arg(room)));
        // The one return is taken while that connection lasts.
        twice.conn.connect(url(room));
        QTRY_COMPARE(twice.codes, QStringList{devsite::ChatApp::ERROR_CODE});

        // Waiting for zero connections rules out that the last refusal is due to this one still
        // being open.
        again.conn.close();
        QTRY_COMPARE(_site->rtmp_connections(), 0);
        // Moves the clock by the full width of the window, which already counts as too late.
        clock.advance(devsite::ChatReadmissions::WINDOW_MS);
        Client late;
        late.conn.connect(url(room));
        QTRY_COMPARE(late.codes, QStringList{devsite::ChatApp::ERROR_CODE});
    }

    // A chat line needs the session its own connection was admitted with, as the first argument,
    // and the text as the second.
    void test_send_mess_reaches_the_room_only_with_the_connections_session() {
        const QString room = QStringLiteral("chat/%1").arg(demo_id());
        const QString owner_sid = c().log_in(QStringLiteral("demo"), QStringLiteral("demo12345"));
        const QString viewer_sid = c().log_in(QStringLiteral("newbie"), QStringLiteral("newbie12345"));
        Client owner, viewer;
        QVERIFY(connected(owner, room, {Amf0Value(owner_sid)}));
        QVERIFY(connected(viewer, room, {Amf0Value(viewer_sid)}));
        auto responder = std::make_shared<Responder>();
        // The session is valid but belongs to the other connection, so the line is dropped.
        owner.conn.call(QStringLiteral("sendMess"), responder,
                        {Amf0Value(viewer_sid), Amf0Value("not mine")});
        // The right values in the wrong order are dropped as well, so the text is not searched for
        // a session.
        owner.conn.call(QStringLiteral("sendMess"), responder,
                        {Amf0Value("a < b & \"c\""), Amf0Value(owner_sid)});
        owner.conn.call(QStringLiteral("sendMess"), responder,
                        {Amf0Value(owner_sid), Amf0Value("a < b & \"c\"")});
        // Calls on one connection arrive in order, so when the third shows up the two before it
        // have been dealt with. One line here therefore means both were dropped.
        QTRY_COMPARE(viewer.lines.size(), std::size_t(1));
        viewer.conn.call(QStringLiteral("sendMess"), responder, {Amf0Value(viewer_sid), Amf0Value("привет")});
        QTRY_COMPARE(viewer.lines.size(), std::size_t(2));
        QTRY_COMPARE(owner.lines.size(), std::size_t(2));
        const Amf0Value first = owner.lines[0]["id0"];
        // The text is escaped twice: "<" becomes "&lt;" and then "&amp;lt;". Likewise "&" ends as
        // "&amp;amp;".
        QCOMPARE(first["text"].text(), QStringLiteral("a &amp;lt; b &amp;amp; &amp;quot;c&amp;quot;"));
        QCOMPARE(first["owner"].boolean_value(), true);
        QCOMPARE(first["nick"].text(), QStringLiteral("Демо"));
        QCOMPARE(first["login"].text(), QStringLiteral("demo"));
        // Sender and viewer get the same data; the owner flag describes who wrote the line, not
        // who reads it.
        QCOMPARE(viewer.lines[0], owner.lines[0]);
        const Amf0Value second = viewer.lines[1]["id0"];
        QCOMPARE(second["text"].text(), QStringLiteral("привет"));
        QCOMPARE(second["owner"].boolean_value(), false);
        QCOMPARE(second["nick"].text(), QStringLiteral("Новичок"));
        // One entry for the foreign session and one for the swapped arguments.
        QCOMPARE(_site->rtmp_log().count(QStringLiteral("sendMess %1 dropped").arg(room)), 2);
        // Session identifiers must stay out of the log, even for dropped lines that contained one.
        for (const QString& line : _site->rtmp_log())
            QVERIFY2(!line.contains(owner_sid) && !line.contains(viewer_sid), qPrintable(line));

        // The site can speak for a login that has no connection. Such a line reaches the room with
        // the given nick and without the owner flag.
        QVERIFY(_site->say_in_chat(QStringLiteral("demo"), QStringLiteral("guest"), QStringLiteral("Гость"),
                                   QStringLiteral("hi")));
        QTRY_COMPARE(owner.lines.size(), std::size_t(3));
        QCOMPARE(owner.lines[2]["id0"]["owner"].boolean_value(), false);
        QCOMPARE(owner.lines[2]["id0"]["nick"].text(), QStringLiteral("Гость"));
    }

    void test_bad_input_closes_only_that_connection_data() {
        QTest::addColumn<QByteArray>("bytes"); // after the handshake, or raw when not handshaking
        QTest::addColumn<bool>("handshaking");
        QTest::addColumn<QString>(
            "end"); // "now": the server closes; "stall": after the time-out; "client": we close
        // The version byte and 700 bytes of a packet that has 1536 in RTMP, so the server is left
        // waiting for the rest.
        const QByteArray half_c1 = QByteArray(1, 3) + QByteArray(700, 'x');
        // The first byte of a connection must be the RTMP version, and "G" is not one, so there is
        // no need to wait for more.
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << false << "now";
        QTest::newRow("close mid-handshake") << half_c1 << false << "client";
        QTest::newRow("stall mid-handshake") << half_c1 << false << "stall";
        // fmt 1 on a chunk stream that never had a header.
        QTest::newRow("header without a base") << QByteArray::fromHex("4500000000000a14") << true << "now";
        QTest::newRow("oversized message")
            << QByteArray::fromHex("03000000ffffff1400000000") << true << "now";
        // The first message is left unfinished, and a complete connect follows on chunk stream 3.
        // Its answer tells the test that the server has read past the unfinished part, before the
        // time-out is measured.
        QTest::newRow("stall mid-message")
            << QByteArray::fromHex("050000000003e81400000000") + QByteArray(128, 'x') + connect_live() << true
            << "stall";
        QTest::newRow("malformed command")
            << chunk(3, message_type::COMMAND_AMF0, 0, QByteArray(40, '\xff')) << true << "now";
        // Well formed, but nothing except connect may come first.
        QTest::newRow("command before connect")
            << command(QStringLiteral("createStream"), 2) << true << "now";
        // The connect is in order, but no createStream was sent, so stream 1 does not exist.
        QTest::newRow("publish on no stream")
            << connect_live() + command(QStringLiteral("publish"), 0, {Amf0Value("x")}, Amf0Value::null(), 1)
            << true << "now";
        QByteArray many;
        // Opens twenty chunk streams, 10 to 29, each with a 300-byte message that never ends. At
        // RTMP's default chunk size the first chunk is 12 bytes of header and 128 of payload, so
        // cutting at 140 leaves exactly that chunk.
        for (std::uint32_t csid = 10; csid < 30; ++csid)
            many += chunk(csid, message_type::COMMAND_AMF0, 0, QByteArray(300, '\x02')).left(140);
        QTest::newRow("too many chunk streams") << many << true << "now";
    }
    void test_bad_input_closes_only_that_connection() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, handshaking);
        QFETCH(QString, end);
        // Stands before the connections so that their time-outs run on it and pass only when the
        // test says so.
        platform::VirtualClock clock;
        // A healthy connection that stays open throughout and must notice nothing.
        Client bystander;
        QVERIFY(connected(bystander, QStringLiteral("live")));

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, _site->rtmp_port());
        QVERIFY(socket.waitForConnected(5000));
        // Both connections must be counted before any bytes go out, or the later drop to 1 could
        // be mistaken for the server not having accepted yet.
        QTRY_COMPARE(_site->rtmp_connections(), 2);
        if (handshaking)
            QVERIFY(handshake(socket));
        socket.write(bytes);
        if (end == QLatin1String("client")) {
            // abort() throws away unsent data, so the bytes must have left first for the server to
            // see a handshake broken off halfway.
            QVERIFY(socket.waitForBytesWritten(5000));
            socket.abort();
        } else if (end == QLatin1String("stall")) {
            // The server answers the connect that follows the stalled message, so it has read it all.
            const int timeout =
                handshaking ? devsite::RtmpPeer::STALL_TIMEOUT_MS : devsite::RtmpPeer::GREETING_TIMEOUT_MS;
            // The handshake helper read its own bytes exactly, so anything available now is the
            // answer to the connect.
            if (handshaking)
                QTRY_VERIFY(socket.bytesAvailable() > 0);
            // One millisecond before the limit the connection must still be there, and the last
            // millisecond ends it. This pins the time-out to its exact value.
            clock.advance(timeout - 1);
            QCOMPARE(_site->rtmp_connections(), 2);
            clock.advance(1);
        }
        QTRY_COMPARE(_site->rtmp_connections(), 1);
        // When the server ends the connection, the raw socket must see it; in the "client" case
        // the test has aborted the socket itself.
        if (end != QLatin1String("client"))
            QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);

        // The list is compared whole, so a Closed status for the bystander would show here.
        QCOMPARE(bystander.codes, QStringList{SUCCESS});
        Client next;
        // The server must still take new connections after the bad one.
        QVERIFY(connected(next, QStringLiteral("live")));
    }
};

// Sockets, timers and child processes need an event loop but no GUI, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestDevsiteRtmp)
#include "tst_devsite_rtmp.moc"
