// The encoding stage on its worker thread, as a publisher drives it: frames
// and PCM in on the event thread, tags back as signals, written to an FLV
// file that ffprobe then reads.
#include "SyntheticMedia.h"

#include "platform/media/encode/EncoderThread.h"
#include "platform/media/encode/FlvFileSink.h"
#include "platform/rtmp/FlvTags.h"
#include "platform/rtmp/RtmpMessage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavutil/log.h>
}

using namespace platform::media;
namespace message_type = platform::rtmp::message_type;

namespace {

// A ceiling for a slow machine, not an expected duration. The waits return as soon as their
// condition is met.
constexpr int WAIT_MS = 60000;
constexpr qint64 AUDIO_CHUNK = 441; // 40 ms: not a multiple of the AAC frame

// Everything but the byte limit keeps its default, and the checks below rely on that for 360x240
// and a key frame every 16 frames.
VideoSettings video(int limit_bytes_per_s) {
    VideoSettings s;
    s.limit_bytes_per_s = limit_bytes_per_s;
    return s;
}

// An encoder thread with what it reports, and ways to wait for it.
class Pipeline {
public:
    // The encoder is also the context object, so these handlers run in the thread it belongs to
    // and fill the members there without a lock. They need a running event loop, which the wait
    // functions provide. Connecting here, before open_video or open_audio can be called, means
    // that an early failure is caught too.
    Pipeline() {
        QObject::connect(&encoder, &EncoderThread::tag_ready, &encoder, [this](const MediaTag& tag) {
            tags.push_back(tag);
            // The sequence header answers no pushed frame and is not counted. A frame is settled
            // once it is either encoded or dropped, so video_done can be compared with the number
            // pushed.
            if (tag.flv.type == message_type::VIDEO && !tag.sequence_header)
                ++video_done;
        });
        QObject::connect(&encoder, &EncoderThread::video_frame_dropped, &encoder,
                         [this](qint64 capture_time_us, FrameDrop reason) {
                             drops.push_back({capture_time_us, reason});
                             ++video_done;
                         });
        QObject::connect(&encoder, &EncoderThread::failed, &encoder,
                         [this](const QString& what) { failures << what; });
    }

    // Waits on the event loop until done() holds, woken by each tag.
    bool wait_until(const std::function<bool()>& done) {
        // A dropped frame or a failure does not trigger this spy, so the 100 ms limit on each wait
        // makes sure done() is looked at again anyway.
        QSignalSpy spy(&encoder, &EncoderThread::tag_ready);
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > WAIT_MS)
                return false;
            spy.wait(100);
        }
        return true;
    }

    bool finish() {
        // The spy exists before finish() is called, so the signal cannot slip past. The result is
        // false if it does not come within WAIT_MS.
        QSignalSpy spy(&encoder, &EncoderThread::finished);
        encoder.finish();
        return spy.wait(WAIT_MS);
    }

    // Frames every 62.5 ms and PCM in 40 ms chunks, pushed in capture order
    // from their start times for `seconds`; each frame is waited for, as a
    // camera's pace would allow. on_frame runs before frame i is pushed.
    void feed(double seconds, qint64 video_start_us, qint64 audio_start_us, bool qvideo_frames = false,
              const std::function<void(int)>& on_frame = {}) {
        // A stream that was not opened gets a count of 0, so the loop feeds the other one alone.
        // The streams must therefore be opened before feed is called.
        const bool has_video = encoder.video_settings().has_value();
        const bool has_audio = encoder.audio_settings().has_value();
        const int frames = has_video ? int(seconds * synthetic::FPS) : 0;
        const qint64 samples = has_audio ? qint64(seconds * synthetic::RATE_HZ) : 0;
        int frame = 0;
        qint64 sample = 0;
        while (frame < frames || sample < samples) {
            const qint64 frame_us = synthetic::frame_time_us(frame, video_start_us);
            // The time comes from the total sample count and not from adding up chunk lengths, so
            // rounding does not build up.
            const qint64 chunk_us = audio_start_us + sample * 1000000 / synthetic::RATE_HZ;
            // Merges the two streams by capture time. On a tie the frame goes first, and once the
            // sound has run out the remaining frames follow without comparison.
            if (frame < frames && (sample >= samples || frame_us <= chunk_us)) {
                if (on_frame)
                    on_frame(frame);
                if (qvideo_frames)
                    encoder.push_video(synthetic::bgra_frame(frame), frame_us);
                else
                    encoder.push_video(synthetic::i420(frame), frame_us);
                ++frame;
                const int pushed = frame;
                // Waits for the running total: after frame i, i + 1 frames must be settled. This
                // keeps frames from piling up in the queue, which is why test_recorded_stream can
                // demand that none is dropped.
                QVERIFY(wait_until([&] { return video_done >= pushed; }));
            } else {
                // The last chunk is shortened to end exactly at the requested number of samples.
                const qint64 n = std::min(AUDIO_CHUNK, samples - sample);
                const auto pcm = synthetic::tone(sample, int(n));
                encoder.push_audio(pcm, synthetic::RATE_HZ, chunk_us);
                sample += n;
            }
        }
    }

    // The pointers lead into tags and become invalid when another tag arrives and the vector
    // grows. Call this again after each wait instead of keeping the result.
    std::vector<const MediaTag*> media(std::uint8_t type) const {
        std::vector<const MediaTag*> out;
        for (const MediaTag& t : tags)
            if (t.flv.type == type && !t.sequence_header)
                out.push_back(&t);
        return out;
    }

    // Writes the metadata first and then the tags in order of arrival, headers included. The
    // file's audio and video flags come from the streams that were opened, not from the tags that
    // arrived.
    bool write(const QString& path) const {
        FlvFileSink sink(path, encoder.audio_settings().has_value(), encoder.video_settings().has_value());
        if (!sink.write(FlvTagBuilder::meta_data_tag(encoder.meta_data())))
            return false;
        for (const MediaTag& t : tags)
            if (!sink.write(t.flv))
                return false;
        return sink.close();
    }

    EncoderThread encoder;
    // Both streams in order of arrival, with their sequence headers.
    std::vector<MediaTag> tags;
    std::vector<std::pair<qint64, FrameDrop>> drops;
    QStringList failures;
    // Frames encoded plus frames dropped, the count that feed waits on.
    int video_done = 0;
};

// On a timeout or a non-zero exit the result is an empty object, so the caller's comparisons fail,
// and the warning shows what ffprobe wrote to its error output.
QJsonObject ffprobe(const QStringList& args, const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{"-v", "error", "-of", "json"} + args + QStringList{path});
    if (!p.waitForFinished(WAIT_MS) || p.exitCode() != 0) {
        qWarning() << "ffprobe:" << p.readAllStandardError();
        return QJsonObject();
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// If there is no such stream the object is empty, its fields read as empty strings or 0, and the
// caller's comparison fails.
QJsonObject stream_of(const QJsonObject& probe, const QString& type) {
    for (const QJsonValue& s : probe[QStringLiteral("streams")].toArray())
        if (s[QStringLiteral("codec_type")].toString() == type)
            return s.toObject();
    return QJsonObject();
}

} // namespace

class TestEncodePipeline : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the tests, and a failure here keeps the others from running,
    // so a missing ffprobe shows up as one clear message.
    void initTestCase() {
        av_log_set_level(AV_LOG_ERROR);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(), "ffprobe is needed");
    }

    // Ten seconds of camera frames and tone, with the limit lowered half way.
    void test_recorded_stream() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stream.flv"));
        Pipeline p;
        p.encoder.open_video(video(80000));
        p.encoder.open_audio(AudioSettings{});
        // Frame 88 is 5.5 s in, midway between the key frames at 80 and 96.
        const int retune_frame = 88; // between key frames, so an extra one would show
        // The callback runs before its frame is pushed, so the lower limit is requested ahead of
        // frame 88.
        p.feed(10, 3000000, 3000000, true, [&](int frame) {
            if (frame == retune_frame)
                p.encoder.set_limit(40000, 0);
        });
        QVERIFY(p.finish());
        QVERIFY2(p.failures.isEmpty(), qPrintable(p.failures.join('\n')));
        QVERIFY(p.drops.empty());
        QVERIFY(p.write(path));

        // Each stream's configuration comes before its media.
        QVERIFY(!p.tags.empty());
        for (std::uint8_t type : {message_type::VIDEO, message_type::AUDIO}) {
            // The first tag of each type must be its header, wherever the two streams happen to
            // interleave.
            const auto first = std::find_if(p.tags.begin(), p.tags.end(),
                                            [type](const MediaTag& t) { return t.flv.type == type; });
            QVERIFY(first != p.tags.end() && first->sequence_header);
        }
        // The encoder can also hand out the headers on their own, video before audio, whatever
        // order they had in the stream.
        const std::vector<MediaTag> headers = p.encoder.sequence_headers();
        QCOMPARE(headers.size(), std::size_t(2));
        QVERIFY(headers[0].flv.type == message_type::VIDEO && headers[1].flv.type == message_type::AUDIO);

        const QJsonObject probe = ffprobe({"-show_streams", "-show_format"}, path);
        const QJsonObject v = stream_of(probe, QStringLiteral("video"));
        const QJsonObject a = stream_of(probe, QStringLiteral("audio"));
        QCOMPARE(v["codec_name"].toString(), QStringLiteral("h264"));
        // Only the ending is compared, so "Constrained Baseline" passes as well as "Baseline".
        QVERIFY2(v["profile"].toString().endsWith(QLatin1String("Baseline")),
                 qPrintable(v["profile"].toString()));
        QCOMPARE(v["width"].toInt(), 360);
        QCOMPARE(v["height"].toInt(), 240);
        QCOMPARE(a["codec_name"].toString(), QStringLiteral("aac"));
        QCOMPARE(a["profile"].toString(), QStringLiteral("LC"));
        QCOMPARE(a["sample_rate"].toString(), QStringLiteral("11025"));
        QCOMPARE(a["channels"].toInt(), 1);
        const double duration = probe["format"]["duration"].toString().toDouble();
        QVERIFY2(std::abs(duration - 10) < 0.25, qPrintable(QString::number(duration)));

        const QJsonArray frames =
            ffprobe({"-select_streams", "v", "-show_frames", "-show_entries", "frame=key_frame"},
                    path)["frames"]
                .toArray();
        // 10 s at 16 frames per second. Key frames fall on each 16th frame, and one forced by the
        // change of limit would show at or after index 88.
        QCOMPARE(frames.size(), 160);
        for (int i = 0; i < frames.size(); ++i)
            QVERIFY2(frames[i]["key_frame"].toInt() == (i % 16 == 0 ? 1 : 0), qPrintable(QString::number(i)));

        // Timestamps start at 0, never go back, and the rate follows the limit.
        const QJsonArray packets =
            ffprobe({"-show_packets", "-show_entries", "packet=codec_type,pts_time,size"}, path)["packets"]
                .toArray();
        // Kept for each type apart, since the packets of the two streams are interleaved and only
        // the times within one stream must not go back.
        QHash<QString, double> last;
        qint64 bytes_before = 0, bytes_after = 0;
        for (const QJsonValue& pk : packets) {
            const QString type = pk["codec_type"].toString();
            const double t = pk["pts_time"].toString().toDouble();
            QVERIFY2(t >= 0 && t >= last.value(type, 0), qPrintable(type + QString::number(t)));
            last[type] = t;
            // Leaves out the first second and stops at the change, a window of 1 to 5.5 s. The
            // second window starts at 7 s, which gives the rate 1.5 s to settle.
            if (type == QLatin1String("video") && t >= 1 && t < retune_frame / 16.0)
                bytes_before += pk["size"].toString().toLongLong();
            if (type == QLatin1String("video") && t >= 7)
                bytes_after += pk["size"].toString().toLongLong();
        }
        // The windows are 4.5 s and 3 s long. With 15 percent allowed, the rates must lie between
        // 68000 and 92000, then between 34000 and 46000.
        const double before = bytes_before / (retune_frame / 16.0 - 1), after = bytes_after / 3.0;
        qInfo("video %.0f B/s at 80000, %.0f B/s at 40000", before, after);
        QVERIFY2(std::abs(before - 80000) < 0.15 * 80000, qPrintable(QString::number(before)));
        QVERIFY2(std::abs(after - 40000) < 0.15 * 40000, qPrintable(QString::number(after)));
    }

    void test_one_stream_alone_data() {
        QTest::addColumn<bool>("video");
        QTest::newRow("video only") << true;
        QTest::newRow("audio only") << false;
    }
    void test_one_stream_alone() {
        QFETCH(bool, video);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alone.flv"));
        Pipeline p;
        // The local flag hides the helper function of the same name, hence the leading colons.
        if (video)
            p.encoder.open_video(::video(50000));
        else
            p.encoder.open_audio(AudioSettings{});
        p.feed(2, 7000000, 7000000);
        QVERIFY(p.finish());
        QVERIFY(p.write(path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        platform::rtmp::FlvReader reader(f.readAll());
        // The file header must announce just the stream that was opened, as a player may otherwise
        // wait for the missing one.
        QCOMPARE(reader.header_has_video(), video);
        QCOMPARE(reader.header_has_audio(), !video);

        const QJsonArray streams = ffprobe({"-show_streams"}, path)["streams"].toArray();
        QCOMPARE(streams.size(), 1);
        QCOMPARE(streams[0]["codec_type"].toString(),
                 video ? QStringLiteral("video") : QStringLiteral("audio"));
        const auto media = p.media(video ? message_type::VIDEO : message_type::AUDIO);
        QVERIFY(!media.empty());
        // Capture begins at 7 s, yet the file starts at 0. With no sound there is no encoder delay
        // to push the first frame later, unlike the 92 ms in the clock test.
        QCOMPARE(media.front()->flv.timestamp_ms, 0u);
    }

    // Sound in a microphone's small pieces comes out as each of the encoder's
    // frames is complete, not when something else wakes the worker: the
    // encoder holds one frame back for the overlap, so the packet of frame k
    // comes with frame k + 1's last sample.
    void test_sound_alone_comes_out_frame_by_frame() {
        Pipeline p;
        p.encoder.open_audio(AudioSettings{});
        constexpr qint64 PIECE = 220; // 20 ms
        constexpr qint64 FRAME = 1024;
        qint64 pushed = 0;
        for (int k = 1; k <= 12; ++k) {
            while (pushed < k * FRAME) {
                // The last piece is cut to end exactly on the frame boundary: four pieces of 220
                // and one of 144 make 1024. A piece running over would hide whether the packet
                // came with the frame's last sample.
                const qint64 n = std::min(PIECE, k * FRAME - pushed);
                p.encoder.push_audio(synthetic::tone(pushed, int(n)), synthetic::RATE_HZ,
                                     7000000 + pushed * 1000000 / synthetic::RATE_HZ);
                pushed += n;
            }
            // The first frame gives no packet yet, so 0 are expected after it and 11 after the
            // twelfth.
            const std::size_t want = std::size_t(k - 1);
            QVERIFY2(p.wait_until([&] { return p.media(message_type::AUDIO).size() >= want; }),
                     qPrintable(QStringLiteral("frame %1").arg(k)));
            // The wait above accepts more packets than wanted. This pause lets a surplus one
            // arrive, so the exact comparison also catches a packet that comes too early.
            QTest::qWait(20);
            QCOMPARE(p.media(message_type::AUDIO).size(), want);
        }
    }

    // One clock from the first capture, whichever stream it was, started the
    // encoder's delay early: the first AAC packet sits that delay before its
    // first sample, and every AAC packet 1024 samples after the one before.
    void test_clock_starts_at_the_first_capture_data() {
        QTest::addColumn<qint64>("video_start_us");
        QTest::addColumn<qint64>("audio_start_us");
        QTest::addColumn<qint64>("video_offset_us");
        QTest::addColumn<quint32>("first_audio_ms");
        // 1024 samples in us, rounded up: 1024000000 / 11025 is 92879.8 and becomes 92880.
        const qint64 delay_us = (1024 * 1000000 + synthetic::RATE_HZ - 1) / synthetic::RATE_HZ;
        // The clock starts at 10000000 - 92880. Video captured half a second later is at 592880
        // us, or 592 ms, and the first AAC packet is at 0.
        QTest::newRow("audio first") << qint64(10500000) << qint64(10000000) << 500000 + delay_us << 0u;
        // The clock starts 92880 us before the first frame, which puts that frame at 92 ms. The
        // first AAC packet lies 92880 us before its sound at 10500000, so it is at exactly 500 ms.
        QTest::newRow("video first") << qint64(10000000) << qint64(10500000) << delay_us << 500u;
        QTest::newRow("together") << qint64(10000000) << qint64(10000000) << delay_us << 0u;
    }
    void test_clock_starts_at_the_first_capture() {
        QFETCH(qint64, video_start_us);
        QFETCH(qint64, audio_start_us);
        QFETCH(qint64, video_offset_us);
        const quint32 first_video_ms = quint32(video_offset_us / 1000);
        QFETCH(quint32, first_audio_ms);
        Pipeline p;
        p.encoder.open_video(video(50000));
        p.encoder.open_audio(AudioSettings{});
        p.feed(2, video_start_us, audio_start_us);
        QVERIFY(p.finish());
        const auto v = p.media(message_type::VIDEO);
        const auto a = p.media(message_type::AUDIO);
        QVERIFY(!v.empty() && !a.empty());
        QCOMPARE(v.front()->flv.timestamp_ms, first_video_ms);
        QCOMPARE(a.front()->flv.timestamp_ms, first_audio_ms);
        for (const auto* stream : {&v, &a})
            for (std::size_t i = 1; i < stream->size(); ++i)
                QVERIFY((*stream)[i]->flv.timestamp_ms >= (*stream)[i - 1]->flv.timestamp_ms);
        for (std::size_t i = 1; i < a.size(); ++i) {
            // Packet i should be i * 1024 samples after the first, for example 92 ms for packet 1.
            // Both sides are cut to whole ms, so they may differ by 1.
            const qint64 off_ms = qint64(a[i]->flv.timestamp_ms - a[0]->flv.timestamp_ms) -
                                  qint64(i) * 1024 * 1000 / synthetic::RATE_HZ;
            QVERIFY2(off_ms >= -1 && off_ms <= 1,
                     qPrintable(QStringLiteral("AAC packet %1 at %2 ms").arg(i).arg(off_ms)));
        }
        // Video keeps its capture times to the ms.
        for (std::size_t i = 0; i < v.size(); ++i)
            QCOMPARE(v[i]->flv.timestamp_ms,
                     quint32((video_offset_us + qint64(i) * 1000000 / synthetic::FPS) / 1000));
    }

    // Pushed faster than it can encode, the encoder drops the oldest waiting
    // frames: the newest one always goes out, and key frames keep their count.
    void test_oldest_frames_dropped_when_behind() {
        const int pushed = 60;
        // The pictures are made beforehand so that the push loop does little else and outruns the
        // worker.
        std::vector<RawPicture> pictures;
        for (int i = 0; i < pushed; ++i)
            pictures.push_back(synthetic::i420(i));
        Pipeline p;
        p.encoder.open_video(video(80000));
        // All of them while the worker is still opening x264.
        for (int i = 0; i < pushed; ++i)
            p.encoder.push_video(pictures[std::size_t(i)], synthetic::frame_time_us(i));
        QVERIFY(p.finish());
        const auto v = p.media(message_type::VIDEO);
        QVERIFY(!p.drops.empty());
        // Each pushed frame is accounted for once, either as a tag or as a reported drop.
        QCOMPARE(int(v.size() + p.drops.size()), pushed);
        for (const auto& [capture_time_us, reason] : p.drops) {
            QCOMPARE(reason, FrameDrop::QUEUE_FULL);
            // The newest frame outlives the dropped ones, so each of them must be older than the
            // last frame that went out.
            QVERIFY(capture_time_us < v.back()->capture_time_us);
        }
        QCOMPARE(v.back()->capture_time_us, synthetic::frame_time_us(pushed - 1));
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Key frames are counted over the frames that were encoded, not over those pushed, so
            // drops do not shift the spacing of 16.
            QCOMPARE(v[i]->key_frame, i % 16 == 0);
            if (i > 0)
                QVERIFY(v[i]->capture_time_us > v[i - 1]->capture_time_us);
        }
    }

    void test_a_failed_encoder_is_reported() {
        Pipeline p;
        VideoSettings s = video(80000);
        s.preset = "no-such-preset";
        // Set up before open_video, so the report cannot arrive unseen.
        QSignalSpy failed(&p.encoder, &EncoderThread::failed);
        p.encoder.open_video(s);
        QVERIFY(failed.wait(WAIT_MS));
        QVERIFY(p.failures.front().startsWith(QLatin1String("video encoder")));
        p.encoder.push_video(synthetic::i420(0), 0); // ignored: no encoder
        // Finishing must still complete when no encoder could be opened, or a publisher would wait
        // for it in vain.
        QVERIFY(p.finish());
        QVERIFY(p.tags.empty());
    }

    // Destroyed with work waiting and under way: it stops, and nothing it
    // still had to say arrives afterwards.
    void test_destroyed_while_busy() {
        // Both variables live outside the block because the handler refers to them and has to find
        // them intact until the encoder is gone.
        int signals_after = 0;
        bool destroyed = false;
        {
            auto encoder = std::make_unique<EncoderThread>();
            // Adding the bool counts a tag only once destroyed is true. Tags that arrive earlier
            // add 0.
            QObject::connect(encoder.get(), &EncoderThread::tag_ready, [&] { signals_after += destroyed; });
            encoder->open_video(video(80000));
            encoder->open_audio(AudioSettings{});
            for (int i = 0; i < 30; ++i) {
                // 689 samples are about 62.5 ms of sound, one frame's length, so both streams
                // cover the same span.
                encoder->push_video(synthetic::i420(i), synthetic::frame_time_us(i));
                encoder->push_audio(synthetic::tone(i * 689, 689), synthetic::RATE_HZ,
                                    synthetic::frame_time_us(i));
            }
            // Finishing is requested but not waited for, so the destructor meets a worker that
            // still has frames queued.
            encoder->finish();
            encoder.reset();
            destroyed = true;
        }
        // Runs whatever is still in the event queue. A tag left behind by the destroyed encoder
        // would be delivered here and counted.
        QCoreApplication::processEvents();
        QCOMPARE(signals_after, 0);
    }
};

QTEST_MAIN(TestEncodePipeline)
#include "tst_encode_pipeline.moc"
