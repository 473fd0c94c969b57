// The stream feed on a link that stops taking bytes: video gives way rather
// than latency piling up, the camera's measured rate shows it, and the video
// comes back on a key frame once the link drains.
#include "platform/VirtualClock.h"
#include "platform/media/Devices.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/feed/StreamFeed.h"
#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "support/MediaPacing.h"

#include <QTest>
#include <algorithm>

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

} // namespace

class TestStreamFeed : public QObject {
    Q_OBJECT

    platform::VirtualClock _clock;

    template <typename Step>
    void run_media(int ms, Step after_step) {
        testsupport::run_media(_clock, ms, after_step);
    }

    static void answer_publish(RtmpTestServer& server) {
        server.on_command = [&server](RtmpTestServer::Peer& p, const CommandMessage& c, std::uint32_t stream_id) {
            if (c.name == QLatin1String("publish"))
                server.send_command(p,
                                    CommandMessage{QStringLiteral("onStatus"), 0, Amf0Value::null(),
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
        int waited = 0;
        while (stream.queued_media_ms() <= StreamFeed::MAX_QUEUED_MEDIA_MS && waited < 20000) {
            run_media(100, [] {});
            waited += 100;
        }
        QVERIFY2(stream.queued_media_ms() > StreamFeed::MAX_QUEUED_MEDIA_MS, "the link never filled up");

        // Congested: what the link still takes trickles through, no more; the
        // rest of the frames are dropped and the measured rate says so.
        const qint64 sent = feed.figures().video_frames_sent;
        const qint64 dropped = feed.figures().video_frames_dropped;
        // The queue spans from its oldest message to the newest sent, so a
        // message left from before a stall can make it look long at first.
        const std::uint32_t bound = std::max(stream.queued_media_ms(), StreamFeed::MAX_QUEUED_MEDIA_MS + 2 * 63);
        std::uint32_t most_queued = 0;
        run_media(2000, [&] { most_queued = std::max(most_queued, stream.queued_media_ms()); });
        const qint64 dropped_now = feed.figures().video_frames_dropped - dropped;
        QVERIFY2(most_queued <= bound, qPrintable(QStringLiteral("%1 over %2").arg(most_queued).arg(bound)));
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
                QVERIFY2(m.timestamp_ms >= last_ms, qPrintable(QStringLiteral("%1 after %2").arg(m.timestamp_ms).arg(last_ms)));
                last_ms = m.timestamp_ms;
            }
        }
        int gaps = 0;
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            if (pictures[i]->timestamp_ms - pictures[i - 1]->timestamp_ms <= 70)
                continue;
            ++gaps;
            QVERIFY2(is_key_picture(*pictures[i]), qPrintable(QStringLiteral("at %1 ms").arg(pictures[i]->timestamp_ms)));
        }
        QVERIFY(gaps >= 1);
        feed.attach_camera(nullptr);
        feed.set_stream(nullptr);
    }
};

QTEST_MAIN(TestStreamFeed)
#include "tst_stream_feed.moc"
