#include "EncoderWorker.h"

#include "AacEncoder.h"
#include "H264Encoder.h"

namespace platform::media {

EncoderWorker::EncoderWorker(Output output) : _output(std::move(output)) {}

EncoderWorker::~EncoderWorker() = default;

void EncoderWorker::open_video(const VideoSettings& settings) {
    _video = std::make_unique<H264Encoder>(settings);
    _converter = std::make_unique<VideoFrameConverter>(_video->settings().width, _video->settings().height);
    _builder.reset_video();
    if (!_video->is_open()) {
        video_failed(_video->error());
        return;
    }
    _builder.set_video_config(_video->extradata());
}

void EncoderWorker::close_video() {
    _video.reset();
    _converter.reset();
}

void EncoderWorker::open_audio(const AudioSettings& settings) {
    _audio = std::make_unique<AacEncoder>(settings);
    if (!_audio->is_open()) {
        audio_failed(_audio->error());
        return;
    }
    // The thread forgot the last header when this encoder was asked for.
    _builder.reset_audio();
    _builder.set_audio_config(_audio->audio_specific_config());
}

void EncoderWorker::close_audio() {
    _audio.reset();
}

// what may be the encoder's own error text: it is copied before the encoder goes.
void EncoderWorker::video_failed(const QString& what) {
    const QString text = QStringLiteral("video encoder: %1").arg(what);
    close_video();
    if (_output.failed)
        _output.failed(text);
}

void EncoderWorker::audio_failed(const QString& what) {
    const QString text = QStringLiteral("audio encoder: %1").arg(what);
    close_audio();
    if (_output.failed)
        _output.failed(text);
}

void EncoderWorker::set_limit(int limit_bytes_per_s, int quality) {
    if (!_video)
        return;
    _video->set_limit(limit_bytes_per_s, quality);
    if (!_video->is_open()) {
        video_failed(_video->error());
        return;
    }
    // A change of rate control method reopens x264, which may change the parameter sets.
    _builder.set_video_config(_video->extradata());
}

void EncoderWorker::request_key_frame() {
    if (_video)
        _video->request_key_frame();
}

void EncoderWorker::request_key_frame_unless_sent_after(qint64 seen_us) {
    // Forcing a fresh encoder's first frame would shorten its first GOP by one.
    if (!_video || !_video->started())
        return;
    if (!(_video->last_key_frame_us() && *_video->last_key_frame_us() > seen_us))
        _video->request_key_frame();
}

void EncoderWorker::start_clock(qint64 capture_time_us) {
    // The clock starts early enough for AAC's priming packet to keep its
    // place, a frame before the first sample: audio then plays in step with
    // its timestamps, and packets stay a frame apart from the first.
    _builder.start_clock(capture_time_us - (_audio ? _audio->priming_us() : 0));
}

bool EncoderWorker::admit_video(qint64 capture_time_us) {
    if (!_video)
        return false;
    start_clock(capture_time_us);
    // Quality above 0 holds the picture, so frames give way to the limit. A
    // requested key frame goes through: the stream may be waiting for it.
    if (_video->settings().quality > 0 && !_video->key_frame_requested() &&
        _video->budget().balance_at(capture_time_us) < 0) {
        _video->skip_frame(capture_time_us);
        if (_output.dropped)
            _output.dropped(capture_time_us, FrameDrop::OVER_BUDGET);
        return false;
    }
    return true;
}

void EncoderWorker::encode_video(const QVideoFrame& frame, qint64 capture_time_us) {
    if (admit_video(capture_time_us))
        encode_converted(_converter->convert(frame), capture_time_us);
}

void EncoderWorker::encode_video(const RawPicture& picture, qint64 capture_time_us) {
    if (admit_video(capture_time_us))
        encode_converted(_converter->convert(picture), capture_time_us);
}

void EncoderWorker::encode_converted(AVFrame* frame, qint64 capture_time_us) {
    if (!frame) {
        _video->skip_frame(capture_time_us);
        if (_output.dropped)
            _output.dropped(capture_time_us, FrameDrop::UNREADABLE);
        return;
    }
    if (!_video->encode(frame, capture_time_us, _video_packets)) {
        video_failed(_video->error());
        return;
    }
    frame_packets();
}

void EncoderWorker::encode_audio(std::span<const std::int16_t> samples, int sample_rate_hz,
                                 qint64 capture_time_us) {
    if (!_audio || samples.empty())
        return;
    start_clock(capture_time_us);
    if (!_audio->encode(samples, sample_rate_hz, capture_time_us, _audio_packets)) {
        audio_failed(_audio->error());
        return;
    }
    frame_packets();
}

void EncoderWorker::finish() {
    if (_video && !_video->flush(_video_packets))
        video_failed(_video->error());
    if (_audio && !_audio->flush(_audio_packets))
        audio_failed(_audio->error());
    frame_packets();
    close_video();
    close_audio();
}

void EncoderWorker::frame_packets() {
    std::vector<MediaTag> tags;
    for (const EncodedPacket& p : _video_packets)
        _builder.add_video(p, tags);
    for (const EncodedPacket& p : _audio_packets)
        _builder.add_audio(p, tags);
    _video_packets.clear();
    _audio_packets.clear();
    if (!tags.empty() && _output.tags)
        _output.tags(std::move(tags));
}

} // namespace platform::media
