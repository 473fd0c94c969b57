// The stream feed on a link that stops taking bytes: video gives way rather
// than latency piling up, the camera's measured rate shows it, and the video
// comes back on a key frame once the link drains.
#include "platform/VirtualClock.h"
#include "platform/media/Devices.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/media/feed/StreamFeed.h"
#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/FlvTags.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "support/MediaPacing.h"
#include "support/NginxRtmp.h"

#include <QFile>
#include <QTest>
#include <algorithm>
#include <map>

#include "../rtmp/RtmpTestServer.h"

using namespace platform::rtmp;
using platform::media::StreamFeed;

namespace {

// A frame of video with its FLV flags: key frame, and NAL units rather than the configuration.
bool is_key_picture(const RtmpMessage& m) {
    return m.payload.size() > 1 && quint8(m.payload[0]) == 0x17 && m.payload[1] == 1;
}
bool is_picture(const RtmpMessage& m) {
    return m.type == message_type::VIDEO && m.payload.size() > 1 && m.payload[1] == 1;
}

bool is_header(const FlvTag& t) {
    return (t.type == message_type::VIDEO || t.type == message_type::AUDIO) && t.data.size() > 1 &&
           t.data[1] == 0;
}

// The tags of a recording that nginx has finished writing.
std::vector<FlvTag> recorded_tags(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    FlvReader reader(bytes);
    std::vector<FlvTag> tags;
    for (FlvTag t; reader.next(t);)
        tags.push_back(t);
    return reader.failed() ? std::vector<FlvTag>{} : tags;
}

long pictures(const std::vector<FlvTag>& tags) {
    return long(std::count_if(tags.begin(), tags.end(), [](const FlvTag& t) {
        return t.type == message_type::VIDEO && !is_header(t);
    }));
}

// What a stream's audio and video messages must show: each stream's time
// never goes back; its configuration comes before its first media and not
// again; AAC frames lie 1024 samples apart; the first second of video keeps
// within 1.5 times the limit. exact: the messages as sent, where each
// configuration goes once and audio is evenly spaced from its first frame.
// Otherwise nginx's recording, which writes the configurations it keeps at
// the start and stamps 0 what came before the first key frame.
QString wire_fault(const std::vector<FlvTag>& tags, int limit, bool exact) {
    std::map<std::uint8_t, std::uint32_t> last_ms;
    std::map<std::uint8_t, int> headers, media;
    std::vector<std::uint32_t> audio_ms;
    qint64 first_video_ms = -1, first_second_bytes = 0;
    for (const FlvTag& t : tags) {
        if (t.type != message_type::VIDEO && t.type != message_type::AUDIO)
            continue;
        const QString what = QStringLiteral("%1 at %2 ms")
                                 .arg(t.type == message_type::VIDEO ? "video" : "audio")
                                 .arg(t.timestamp_ms);
        if (last_ms.count(t.type) && t.timestamp_ms < last_ms[t.type])
            return what + QStringLiteral(" after %1 ms").arg(last_ms[t.type]);
        last_ms[t.type] = t.timestamp_ms;
        if (is_header(t)) {
            if (media[t.type] > 0)
                return QStringLiteral("the configuration again, ") + what;
            ++headers[t.type];
            continue;
        }
        ++media[t.type];
        if (t.type == message_type::AUDIO && (exact || t.timestamp_ms > 0))
            audio_ms.push_back(t.timestamp_ms);
        if (t.type == message_type::VIDEO && first_video_ms < 0)
            first_video_ms = t.timestamp_ms;
        if (t.type == message_type::VIDEO && t.timestamp_ms < first_video_ms + 1000)
            first_second_bytes += t.data.size();
    }
    if (media[message_type::VIDEO] == 0 || audio_ms.size() < 20)
        return QStringLiteral("too little media");
    if (exact && (headers[message_type::VIDEO] != 1 || headers[message_type::AUDIO] != 1))
        return QStringLiteral("%1 AVC and %2 AAC configurations")
            .arg(headers[message_type::VIDEO])
            .arg(headers[message_type::AUDIO]);
    for (std::size_t i = 1; i < audio_ms.size(); ++i)
        if (const std::uint32_t step = audio_ms[i] - audio_ms[i - 1]; step != 92 && step != 93)
            return QStringLiteral("AAC frame at %1 ms, %2 ms after the one before")
                .arg(audio_ms[i])
                .arg(step);
    if (first_second_bytes > 1.5 * limit)
        return QStringLiteral("%1 bytes of video in the first second").arg(first_second_bytes);
    return QString();
}

} // namespace

class TestStreamFeed : public QObject {
    Q_OBJECT

    platform::VirtualClock _clock;

    template <typename Step> void run_media(int ms, Step after_step) {
        testsupport::run_media(_clock, ms, after_step);
    }

    static void answer_publish(RtmpTestServer& server) {
        server.on_command = [&server](RtmpTestServer::Peer& p, const CommandMessage& c,
                                      std::uint32_t stream_id) {
            if (c.name == QLatin1String("publish"))
                server.send_command(
                    p,
                    CommandMessage{QStringLiteral("onStatus"),
                                   0,
                                   Amf0Value::null(),
                                   {NetStatusEvent::make_info(QStringLiteral("NetStream.Publish.Start"),
                                                              QStringLiteral("status"))}},
                    stream_id);
            return false;
        };
    }

private slots:
    void cleanup() { platform::media::Devices::reset_for_tests(); }

    // Until the stream publishes, the encoder rests; the first frame after is a key frame.
    void test_nothing_is_encoded_before_the_stream_publishes() {
        RtmpTestServer server;
        answer_publish(server);
        NetConnection conn;
        QVERIFY(conn.connect(server.url()));
        QTRY_VERIFY(conn.connected());
        NetStream stream(&conn);
        platform::media::SyntheticCamera camera(0);
        camera.set_mode(360, 240, 16);
        StreamFeed feed;
        feed.set_stream(&stream);
        feed.attach_camera(&camera);
        run_media(1000, [] {});
        QCOMPARE(feed.figures().video_frames_encoded, 0);
        QCOMPARE(camera.current_fps(), 0.0);

        QVERIFY(stream.publish(QStringLiteral("cam")));
        QTRY_VERIFY(stream.publishing());
        run_media(1500, [] {});
        QVERIFY(feed.figures().video_frames_encoded >= 20);
        QVERIFY(camera.current_fps() >= 15);
        RtmpTestServer::Peer& peer = *server.peer();
        QTRY_VERIFY(std::count_if(peer.messages.begin(), peer.messages.end(), is_picture) >= 20);
        std::vector<bool> keys;
        for (const RtmpMessage& m : peer.messages)
            if (is_picture(m))
                keys.push_back(is_key_picture(m));
        // One key frame to start with, not two in a row; the next one a GOP on.
        QVERIFY(keys[0] && !keys[1]);
        QCOMPARE(std::count(keys.begin() + 1, keys.begin() + 17, true), 1);
        feed.attach_camera(nullptr);
        feed.set_stream(nullptr);
    }

    // The wire as the server gets it, from a camera with the local sensor
    // grain and a microphone: on a fresh stream, and on the stream that
    // follows a reconnect. The RTMP tests' own server keeps every message as
    // it came; nginx's RTMP module, an independent reader, records them.
    // At the default quality the picture holds and the camera's 16 frames a
    // second fit the usual limits; below what the picture needs, frames go.
    void test_the_wire_data() {
        QTest::addColumn<bool>("nginx");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("full_rate");
        QTest::newRow("messages as sent") << false << 80000 << true;
        QTest::newRow("nginx's recording") << true << 80000 << true;
        QTest::newRow("a limit too low for the picture") << false << 20000 << false;
    }
    void test_the_wire() {
        QFETCH(bool, nginx);
        QFETCH(int, limit);
        QFETCH(bool, full_rate);
        RtmpTestServer server;
        answer_publish(server);
        testsupport::NginxRtmp nginx_rtmp;
        QString error;
        if (nginx)
            QVERIFY2(nginx_rtmp.start(&error), qPrintable(error));
        platform::media::Devices::set_synthetic_grain(8);
        platform::media::SyntheticCamera camera(0);
        camera.set_mode(360, 240, 16);
        camera.set_quality(limit, 95);
        platform::media::SyntheticMicrophone microphone;
        microphone.set_rate(11);
        StreamFeed feed;
        feed.attach_camera(&camera);
        feed.attach_microphone(&microphone);
        const QStringList names{QStringLiteral("fresh"), QStringLiteral("reconnected")};
        for (const QString& name : names) {
            NetConnection conn;
            QVERIFY(conn.connect(nginx ? nginx_rtmp.server() + QStringLiteral("/live") : server.url()));
            QTRY_VERIFY_WITH_TIMEOUT(conn.connected(), 10000);
            NetStream stream(&conn);
            QVERIFY(stream.publish(name));
            QTRY_VERIFY_WITH_TIMEOUT(stream.publishing(), 10000);
            feed.set_stream(&stream);
            run_media(4000, [] {});
            QTRY_COMPARE(stream.queued_bytes(), 0);
            feed.set_stream(nullptr);
            stream.close();
            conn.close();
        }
        feed.attach_camera(nullptr);
        feed.attach_microphone(nullptr);

        for (int i = 0; i < names.size(); ++i) {
            std::vector<FlvTag> tags;
            if (nginx) {
                QTRY_VERIFY_WITH_TIMEOUT((tags = recorded_tags(nginx_rtmp.recording(names[i]))).size() > 0 &&
                                             pictures(tags) >= 62,
                                         15000);
            } else {
                QVERIFY(server.peer_count() == names.size());
                for (const RtmpMessage& m : server.peer(i)->messages)
                    if (m.type == message_type::AUDIO || m.type == message_type::VIDEO)
                        tags.push_back(FlvTag{m.type, m.timestamp_ms, m.payload});
            }
            const QString fault = wire_fault(tags, limit, !nginx);
            QVERIFY2(fault.isEmpty(), qPrintable(names[i] + QStringLiteral(": ") + fault));
            const QString count = QStringLiteral("%1: %2 pictures in 4 s").arg(names[i]).arg(pictures(tags));
            if (full_rate)
                QVERIFY2(pictures(tags) >= 62, qPrintable(count));
            else
                QVERIFY2(pictures(tags) <= 48, qPrintable(count));
        }
    }

    void test_congestion_drops_video_until_a_key_frame_finds_the_link_drained() {
        RtmpTestServer server;
        answer_publish(server);
        NetConnection conn;
        // The paused peer stands for a congested link here, not a lost one.
        conn.set_silent_link_ms(0);
        QVERIFY(conn.connect(server.url()));
        QTRY_VERIFY(conn.connected());
        NetStream stream(&conn);
        QVERIFY(stream.publish(QStringLiteral("cam")));
        QTRY_VERIFY(stream.publishing());

        // Big frames, so that the socket's buffers fill within a few seconds of media.
        platform::media::Devices::set_synthetic_grain(32);
        platform::media::SyntheticCamera camera(0);
        camera.set_mode(360, 240, 16);
        camera.set_quality(400000, 0);
        StreamFeed feed;
        feed.set_preset("ultrafast");
        feed.set_stream(&stream);
        feed.attach_camera(&camera);
        run_media(2000, [] {});
        QVERIFY(feed.figures().video_frames_sent >= 28);
        QCOMPARE(stream.queued_media_ms(), 0u);

        RtmpTestServer::Peer& peer = *server.peer();
        server.pause_reading(peer);
        // The feed lets no more than 700 ms of media wait, whatever the
        // machine's load: filled to near that, the queue stays there.
        const std::uint32_t most_allowed_ms = 700;
        int waited = 0;
        while (stream.queued_media_ms() < most_allowed_ms - 3 * 63 && waited < 20000) {
            run_media(100, [] {});
            waited += 100;
        }
        QVERIFY2(stream.queued_media_ms() >= most_allowed_ms - 3 * 63, "the link never filled up");

        // Congested: what the link still takes trickles through, no more; the
        // rest of the frames are dropped and the measured rate says so.
        const qint64 sent = feed.figures().video_frames_sent;
        const qint64 dropped = feed.figures().video_frames_dropped;
        std::uint32_t most_queued = 0;
        run_media(2000, [&] { most_queued = std::max(most_queued, stream.queued_media_ms()); });
        const qint64 dropped_now = feed.figures().video_frames_dropped - dropped;
        QVERIFY2(most_queued <= most_allowed_ms, qPrintable(QStringLiteral("%1 ms queued").arg(most_queued)));
        QVERIFY2(dropped_now >= 16, qPrintable(QString::number(dropped_now)));
        QVERIFY2(camera.current_fps() <= 12, qPrintable(QString::number(camera.current_fps())));

        // Drained: the video resumes, on a key frame, at the full rate.
        server.resume_reading(peer);
        QTRY_COMPARE(stream.queued_media_ms(), 0u);
        run_media(2000, [] {});
        QVERIFY(feed.figures().video_frames_sent - sent >= 28);
        QVERIFY2(camera.current_fps() >= 15, qPrintable(QString::number(camera.current_fps())));
        QTRY_VERIFY(!peer.messages.empty() && peer.messages.back().timestamp_ms > 5000);

        // In what the server got: after every gap in the pictures, a key frame.
        std::vector<const RtmpMessage*> pictures;
        std::uint32_t last_ms = 0;
        for (const RtmpMessage& m : peer.messages) {
            if (is_picture(m))
                pictures.push_back(&m);
            if (m.type == message_type::VIDEO || m.type == message_type::DATA_AMF0) {
                // The headers and the metadata included: the stream's time never goes back.
                QVERIFY2(m.timestamp_ms >= last_ms,
                         qPrintable(QStringLiteral("%1 after %2").arg(m.timestamp_ms).arg(last_ms)));
                last_ms = m.timestamp_ms;
            }
        }
        int gaps = 0;
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            if (pictures[i]->timestamp_ms - pictures[i - 1]->timestamp_ms <= 70)
                continue;
            ++gaps;
            QVERIFY2(is_key_picture(*pictures[i]),
                     qPrintable(QStringLiteral("at %1 ms").arg(pictures[i]->timestamp_ms)));
        }
        QVERIFY(gaps >= 1);
        feed.attach_camera(nullptr);
        feed.set_stream(nullptr);
    }
};

QTEST_MAIN(TestStreamFeed)
#include "tst_stream_feed.moc"
