#pragma once

#include "EncodedPacket.h"
#include "EncoderSettings.h"
#include "FlvTagBuilder.h"
#include "VideoFrameConverter.h"

#include <QString>
#include <QVideoFrame>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

struct AVFrame;

namespace platform::media {

class AacEncoder;
class H264Encoder;

// Why a video frame was not encoded.
enum class FrameDrop : std::uint8_t {
    QUEUE_FULL = 1, // the encoder fell behind; the oldest waiting frame went
    OVER_BUDGET,    // quality above 0, and the stream was ahead of its limit
    UNREADABLE,     // the frame could not be converted
};

// The encoding stage proper: converter, both encoders and the tag builder.
// Not thread-aware: EncoderThread calls it on its worker thread, a test or a
// benchmark may call it directly. Results go to the output functions, on the
// thread that called.
class EncoderWorker {
public:
    struct Output {
        std::function<void(std::vector<MediaTag>&& tags)> tags;
        std::function<void(qint64 capture_time_us, FrameDrop reason)> dropped;
        std::function<void(const QString& what)> failed;
    };

    explicit EncoderWorker(Output output);
    ~EncoderWorker();
    EncoderWorker(const EncoderWorker&) = delete;
    EncoderWorker& operator=(const EncoderWorker&) = delete;

    // Opening again replaces the encoder; its configuration goes out again.
    void open_video(const VideoSettings& settings);
    void close_video();
    void open_audio(const AudioSettings& settings);
    void close_audio();
    bool has_video() const { return _video != nullptr; }
    bool has_audio() const { return _audio != nullptr; }

    void set_limit(int limit_bytes_per_s, int quality);
    void request_key_frame();
    void request_key_frame_unless_sent_after(qint64 seen_us);

    // Ignored while that stream is closed.
    void encode_video(const QVideoFrame& frame, qint64 capture_time_us);
    void encode_video(const RawPicture& picture, qint64 capture_time_us);
    void encode_audio(std::span<const std::int16_t> samples, int sample_rate_hz, qint64 capture_time_us);

    // Drains both encoders and closes them.
    void finish();

private:
    void start_clock(qint64 capture_time_us);
    bool admit_video(qint64 capture_time_us);
    void encode_converted(AVFrame* frame, qint64 capture_time_us);
    void video_failed(const QString& what);
    void audio_failed(const QString& what);
    void frame_packets();

    Output _output;
    std::unique_ptr<H264Encoder> _video;
    std::unique_ptr<VideoFrameConverter> _converter;
    std::unique_ptr<AacEncoder> _audio;
    FlvTagBuilder _builder;
    std::vector<EncodedPacket> _video_packets;
    std::vector<EncodedPacket> _audio_packets;
};

} // namespace platform::media
