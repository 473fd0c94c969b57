// The encoders on their own, called directly: GOP, rate control and its
// retune, frame drops at quality above 0, and AAC framing and timing.
#include "SyntheticMedia.h"

#include "platform/media/encode/AacEncoder.h"
#include "platform/media/encode/AvcFormat.h"
#include "platform/media/encode/EncoderWorker.h"
#include "platform/media/encode/H264Encoder.h"
#include "platform/media/encode/VideoFrameConverter.h"
#include "platform/rtmp/RtmpMessage.h"

#include <QTest>

extern "C" {
#include <libavutil/log.h>
}

using namespace platform::media;

namespace {

struct Encoded {
    qint64 pts_us = 0;
    qsizetype bytes = 0;
    bool key = false;
};

// Encodes frames [first, first + count) of the synthetic picture.
class VideoRun {
public:
    explicit VideoRun(const VideoSettings& s) : encoder(s), converter(s.width, s.height) {}

    void encode(int first, int count, int grain = 6) {
        for (int i = first; i < first + count; ++i) {
            AVFrame* frame =
                converter.convert(synthetic::i420(i, synthetic::WIDTH, synthetic::HEIGHT, grain));
            QVERIFY2(frame, qPrintable(converter.error()));
            std::vector<EncodedPacket> out;
            QVERIFY2(encoder.encode(frame, synthetic::frame_time_us(i), out), qPrintable(encoder.error()));
            for (const EncodedPacket& p : out)
                packets.push_back({p.pts_us, p.data.size(), p.key_frame});
        }
    }

    // Bytes per second of the frames captured in [from_s, to_s).
    double rate(double from_s, double to_s) const {
        qsizetype sum = 0;
        for (const Encoded& p : packets)
            if (p.pts_us >= qint64(from_s * 1e6) && p.pts_us < qint64(to_s * 1e6))
                sum += p.bytes;
        return double(sum) / (to_s - from_s);
    }

    QList<int> key_frames() const {
        QList<int> keys;
        for (std::size_t i = 0; i < packets.size(); ++i)
            if (packets[i].key)
                keys << int(i);
        return keys;
    }

    H264Encoder encoder;
    VideoFrameConverter converter;
    std::vector<Encoded> packets;
};

VideoSettings video(int limit_bytes_per_s, int quality = 0, int key_frame_interval = 16) {
    VideoSettings s;
    s.limit_bytes_per_s = limit_bytes_per_s;
    s.quality = quality;
    s.key_frame_interval = key_frame_interval;
    return s;
}

QList<int> every(int step, int count) {
    QList<int> out;
    for (int i = 0; i < count; i += step)
        out << i;
    return out;
}

// All the AAC packets for `total` samples of tone handed over in chunks.
std::vector<EncodedPacket> encode_tone(int total, int chunk, qint64 start_us = 0) {
    AacEncoder aac(AudioSettings{});
    std::vector<EncodedPacket> out;
    for (int at = 0; at < total; at += chunk) {
        const int n = std::min(chunk, total - at);
        const auto pcm = synthetic::tone(at, n);
        aac.encode(pcm, synthetic::RATE_HZ, start_us + qint64(at) * 1000000 / synthetic::RATE_HZ, out);
    }
    aac.flush(out);
    return out;
}

} // namespace

class TestEncoders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { av_log_set_level(AV_LOG_ERROR); }

    void test_key_frames_only_at_the_interval_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QByteArray>("preset");
        QTest::newRow("16, superfast") << 16 << VideoSettings{}.preset;
        QTest::newRow("16, veryfast") << 16 << QByteArray("veryfast");
        QTest::newRow("16, ultrafast") << 16 << QByteArray("ultrafast");
        QTest::newRow("5") << 5 << QByteArray("veryfast");
    }
    void test_key_frames_only_at_the_interval() {
        QFETCH(int, interval);
        QFETCH(QByteArray, preset);
        VideoSettings s = video(80000, 0, interval);
        s.preset = preset;
        VideoRun run(s);
        QVERIFY2(run.encoder.is_open(), qPrintable(run.encoder.error()));
        // Grain 40 and a jump at frame 20 would tempt x264 into scene cuts.
        run.encode(0, 20, 40);
        run.encode(1000, 44);
        QCOMPARE(run.packets.size(), std::size_t(64));
        QCOMPARE(run.key_frames(), every(interval, 64));
    }

    void test_parameter_sets_are_baseline_in_extradata() {
        H264Encoder encoder(video(80000));
        const QByteArray extradata = encoder.extradata();
        const std::vector<QByteArrayView> units = AvcFormat::nal_units(extradata);
        QCOMPARE(units.size(), std::size_t(2));
        QCOMPARE(AvcFormat::nal_type(units[0]), AvcFormat::NAL_SPS);
        QCOMPARE(AvcFormat::nal_type(units[1]), AvcFormat::NAL_PPS);
        QCOMPARE(int(std::uint8_t(units[0][1])), 66); // profile_idc: baseline
    }

    // Capture modes such as 240x165 have an odd side, which 4:2:0 cannot take.
    void test_odd_sizes_are_encoded_a_pixel_smaller() {
        VideoSettings s = video(50000);
        s.width = 241;
        s.height = 165;
        QCOMPARE(H264Encoder::encodable(s).width, 240);
        QCOMPARE(H264Encoder::encodable(s).height, 164);
        int frames = 0;
        EncoderWorker::Output output;
        output.tags = [&](std::vector<MediaTag>&& tags) {
            for (const MediaTag& t : tags)
                frames += !t.sequence_header;
        };
        output.failed = [](const QString& what) { QFAIL(qPrintable(what)); };
        EncoderWorker worker(output);
        worker.open_video(s);
        for (int i = 0; i < 3; ++i)
            worker.encode_video(synthetic::i420(i, 241, 165), synthetic::frame_time_us(i));
        QCOMPARE(frames, 3);
    }

    void test_requested_key_frame() {
        VideoRun run(video(80000));
        run.encode(0, 5);
        run.encoder.request_key_frame();
        run.encode(5, 11);
        QCOMPARE(run.key_frames(), (QList<int>{0, 5}));
    }

    void test_rate_holds_the_limit_at_quality_0_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("10000") << 10000;
        QTest::newRow("50000") << 50000;
        QTest::newRow("80000") << 80000;
    }
    void test_rate_holds_the_limit_at_quality_0() {
        QFETCH(int, limit);
        VideoRun run(video(limit));
        run.encode(0, 10 * synthetic::FPS);
        const double rate = run.rate(0, 10);
        QVERIFY2(std::abs(rate - limit) <= 0.15 * limit, qPrintable(QStringLiteral("%1 B/s").arg(rate)));
    }

    // At quality 0 the rate is the limit; above 0 the content asks for more
    // than the cap, which the rate then follows.
    // A camera that delivers fewer frames than it was set to: the limit is
    // per second of capture, not per frame.
    void test_rate_holds_at_a_lower_frame_rate() {
        VideoRun run(video(40000));
        for (int i = 0; i < 80; ++i) {
            AVFrame* frame = run.converter.convert(synthetic::i420(i));
            std::vector<EncodedPacket> out;
            QVERIFY(run.encoder.encode(frame, synthetic::frame_time_us(2 * i), out));
            for (const EncodedPacket& p : out)
                run.packets.push_back({p.pts_us, p.data.size(), p.key_frame});
        }
        const double rate = run.rate(0, 10);
        QVERIFY2(std::abs(rate - 40000) <= 0.15 * 40000, qPrintable(QStringLiteral("%1 B/s").arg(rate)));
    }

    // At quality above 0 the cap is what moves, so the picture must cost more than it.
    void test_limit_retunes_in_place_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("grain");
        QTest::newRow("quality 0") << 0 << 1 << 6;
        QTest::newRow("quality 95") << 95 << H264Encoder::QUALITY_CAP_FACTOR << 40;
    }
    void test_limit_retunes_in_place() {
        QFETCH(int, quality);
        QFETCH(int, factor);
        QFETCH(int, grain);
        VideoRun run(video(80000, quality));
        const QByteArray extradata = run.encoder.extradata();
        run.encode(0, 6 * synthetic::FPS, grain);
        run.encoder.set_limit(20000, quality);
        run.encode(6 * synthetic::FPS, 8 * synthetic::FPS, grain);
        QCOMPARE(run.key_frames(), every(16, 14 * synthetic::FPS));
        QCOMPARE(run.encoder.extradata(), extradata);
        // Settled within a second or two of the change.
        const double before = run.rate(1, 6) / factor, after = run.rate(8, 14) / factor;
        QVERIFY2(std::abs(before - 80000) <= 0.15 * 80000, qPrintable(QString::number(before)));
        QVERIFY2(std::abs(after - 20000) <= 0.15 * 20000, qPrintable(QString::number(after)));
    }

    void test_changing_rate_method_reopens_with_a_key_frame() {
        VideoRun run(video(80000, 0));
        run.encode(0, 5);
        run.encoder.set_limit(80000, 95);
        QVERIFY(run.encoder.is_open());
        run.encode(5, 5);
        QCOMPARE(run.key_frames(), (QList<int>{0, 5}));
    }

    // The worker drops frames while the budget is spent; what goes out keeps
    // within the limit. A still picture fits, so nothing is dropped.
    void test_quality_drops_frames_to_keep_within_the_limit_data() {
        QTest::addColumn<int>("grain");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("drops");
        QTest::newRow("noisy picture") << 60 << 10000 << true;
        QTest::newRow("still picture") << 0 << 50000 << false;
    }
    void test_quality_drops_frames_to_keep_within_the_limit() {
        QFETCH(int, grain);
        QFETCH(int, limit);
        QFETCH(bool, drops);
        qsizetype bytes = 0;
        int dropped = 0, frames = 0;
        EncoderWorker::Output output;
        output.tags = [&](std::vector<MediaTag>&& tags) {
            for (const MediaTag& t : tags)
                if (!t.sequence_header)
                    bytes += t.flv.data.size(), ++frames;
        };
        output.dropped = [&](qint64, FrameDrop reason) {
            QCOMPARE(reason, FrameDrop::OVER_BUDGET);
            ++dropped;
        };
        output.failed = [](const QString& what) { QFAIL(qPrintable(what)); };
        EncoderWorker worker(output);
        worker.open_video(video(limit, 95));
        const int count = 10 * synthetic::FPS;
        for (int i = 0; i < count; ++i) {
            const int index = grain ? i : 0;
            worker.encode_video(synthetic::i420(index, synthetic::WIDTH, synthetic::HEIGHT, grain),
                                synthetic::frame_time_us(i));
        }
        QCOMPARE(frames + dropped, count);
        QCOMPARE(dropped > 0, drops);
        // The cap keeps frames small enough that about half of them go out.
        const int most = count - count / H264Encoder::QUALITY_CAP_FACTOR + count / 10;
        QVERIFY2(dropped <= most, qPrintable(QStringLiteral("%1 of %2 dropped").arg(dropped).arg(count)));
        // The budget starts with a quarter second in hand; the tags' own headers come on top.
        QVERIFY2(bytes <= 1.02 * 11 * limit,
                 qPrintable(QStringLiteral("%1 bytes, %2 dropped").arg(bytes).arg(dropped)));
    }

    void test_aac_configuration_and_priming() {
        AacEncoder aac(AudioSettings{});
        QVERIFY2(aac.is_open(), qPrintable(aac.error()));
        // LC, 11025 Hz, mono; FFmpeg adds the extension that says "no SBR".
        QVERIFY2(aac.audio_specific_config().startsWith(QByteArray::fromHex("1508")),
                 aac.audio_specific_config().toHex().constData());
        const std::vector<EncodedPacket> out = encode_tone(4 * 1024, 1024, 5000000);
        QVERIFY(!out.empty());
        // The first packet is the encoder's delay, 1024 samples before the first one.
        QCOMPARE(out[0].pts_us, 5000000 - (1024 * 1000000 + synthetic::RATE_HZ - 1) / synthetic::RATE_HZ);
        for (std::size_t i = 1; i < out.size(); ++i)
            QCOMPARE(out[i].pts_us, 5000000 + qint64(i - 1) * 1024 * 1000000 / synthetic::RATE_HZ);
    }

    void test_aac_is_the_same_for_any_chunk_size_data() {
        QTest::addColumn<int>("chunk");
        QTest::newRow("1") << 1;
        QTest::newRow("100") << 100;
        QTest::newRow("1023") << 1023;
        QTest::newRow("1500") << 1500;
        QTest::newRow("11025") << 11025;
    }
    void test_aac_is_the_same_for_any_chunk_size() {
        QFETCH(int, chunk);
        // 20.5 frames: the last one is short.
        const int total = 20 * 1024 + 512;
        const std::vector<EncodedPacket> reference = encode_tone(total, 1024);
        const std::vector<EncodedPacket> out = encode_tone(total, chunk);
        QCOMPARE(reference.size(), std::size_t(22)); // 21 frames and the delay
        QCOMPARE(out.size(), reference.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            QCOMPARE(out[i].pts_us, reference[i].pts_us);
            QCOMPARE(out[i].data, reference[i].data);
        }
    }

    // Samples lost upstream: the gap becomes silence, so what follows keeps
    // its capture time; a gap longer than the fill jumps the timeline.
    void test_aac_keeps_capture_time_across_a_gap_data() {
        QTest::addColumn<qint64>("gap_ms");
        QTest::newRow("1 s, filled") << qint64(1000);
        QTest::newRow("30 s, jumped") << qint64(30000);
    }
    void test_aac_keeps_capture_time_across_a_gap() {
        QFETCH(qint64, gap_ms);
        AacEncoder aac(AudioSettings{});
        std::vector<EncodedPacket> out;
        aac.encode(synthetic::tone(0, 2048), synthetic::RATE_HZ, 0, out);
        const qint64 later_us = gap_ms * 1000;
        aac.encode(synthetic::tone(0, 4096), synthetic::RATE_HZ, later_us, out);
        aac.flush(out);
        const qint64 frame_us = 1024 * 1000000 / synthetic::RATE_HZ;
        for (std::size_t i = 1; i < out.size(); ++i)
            QVERIFY(out[i].pts_us > out[i - 1].pts_us);
        // The last packet holds the tail of the later chunk.
        const qint64 last_expected_us = later_us + qint64(4096) * 1000000 / synthetic::RATE_HZ - frame_us;
        QVERIFY2(std::abs(out.back().pts_us - last_expected_us) <= frame_us,
                 qPrintable(QStringLiteral("%1 vs %2").arg(out.back().pts_us).arg(last_expected_us)));
    }

    void test_aac_resamples_another_rate() {
        AacEncoder aac(AudioSettings{});
        std::vector<EncodedPacket> out;
        // One second at 44100 Hz in 10 ms chunks.
        for (int i = 0; i < 100; ++i)
            QVERIFY(aac.encode(synthetic::tone(qint64(i) * 441, 441, 44100), 44100, qint64(i) * 10000, out));
        aac.flush(out);
        // About 11025 samples: 10.8 frames and the delay.
        QVERIFY2(out.size() >= 11 && out.size() <= 13, qPrintable(QString::number(out.size())));
        QVERIFY(std::abs(out.back().pts_us - (1000000 - 1024 * 1000000 / synthetic::RATE_HZ)) < 100000);
    }
};

QTEST_GUILESS_MAIN(TestEncoders)
#include "tst_encode_encoders.moc"
