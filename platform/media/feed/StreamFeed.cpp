#include "StreamFeed.h"

#include "platform/media/Camera.h"
#include "platform/media/MediaClock.h"
#include "platform/media/Microphone.h"
#include "platform/media/encode/FlvTagBuilder.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStream.h"
#include "platform/rtmp/RtmpMessage.h"

#include <algorithm>
#include <span>

namespace platform::media {

StreamFeed::StreamFeed(QObject* parent) : QObject(parent) {
    connect(&_encoder, &EncoderThread::tag_ready, this, &StreamFeed::on_tag);
    connect(&_encoder, &EncoderThread::video_frame_dropped, this, &StreamFeed::on_encoder_drop);
    connect(&_encoder, &EncoderThread::failed, this, &StreamFeed::failed);
}

StreamFeed::~StreamFeed() {
    attach_camera(nullptr);
    attach_microphone(nullptr);
}

void StreamFeed::set_stream(rtmp::NetStream* stream) {
    if (_stream == stream)
        return;
    _stream = stream;
    _stream_started = false;
    // A new link: nothing is known of what it carries.
    _rate.restart();
    if (_camera)
        apply_rate();
}

void StreamFeed::attach_camera(Camera* camera) {
    if (_camera == camera)
        return;
    if (_camera) {
        _camera->disconnect(this);
        _camera->release(this);
        _encoder.close_video();
    }
    _camera = camera;
    if (!_camera)
        return;
    connect(_camera, &Camera::frame_captured, this, &StreamFeed::on_frame);
    connect(_camera, &Camera::mode_changed, this, &StreamFeed::open_video);
    connect(_camera, &Camera::key_frame_interval_changed, this, &StreamFeed::open_video);
    connect(_camera, &Camera::quality_changed, this, &StreamFeed::apply_rate);
    open_video();
    _camera->acquire(this);
}

void StreamFeed::attach_microphone(Microphone* microphone) {
    if (_microphone == microphone)
        return;
    if (_microphone) {
        _microphone->disconnect(this);
        _microphone->release(this);
        _encoder.close_audio();
    }
    _microphone = microphone;
    if (!_microphone)
        return;
    connect(_microphone, &Microphone::pcm_captured, this, &StreamFeed::on_pcm);
    connect(_microphone, &Microphone::rate_changed, this, &StreamFeed::open_audio);
    open_audio();
    _microphone->acquire(this);
}

void StreamFeed::open_video() {
    if (!_camera)
        return;
    VideoSettings settings;
    settings.width = _camera->width();
    settings.height = _camera->height();
    settings.frames_per_s = _camera->fps();
    settings.key_frame_interval = _camera->key_frame_interval();
    _rate.set_ceiling(_camera->limit_bytes_per_s(), _camera->quality());
    settings.limit_bytes_per_s = _rate.limit_bytes_per_s();
    settings.quality = _rate.quality();
    settings.preset = _preset;
    _encoder.open_video(settings);
    // A new encoder: the stream needs its configuration and a key frame again.
    _stream_started = false;
}

void StreamFeed::open_audio() {
    if (!_microphone)
        return;
    AudioSettings settings;
    settings.sample_rate_hz = _microphone->rate_hz();
    _encoder.open_audio(settings);
    _stream_started = false;
}

void StreamFeed::on_frame(const QVideoFrame& frame, qint64 capture_us) {
    if (!_stream || !_stream->publishing()) {
        // Nothing takes video before the stream publishes: the encoder rests.
        drop_video_frame();
        _video_idle = true;
        return;
    }
    if (_video_idle) {
        _video_idle = false;
        _encoder.request_key_frame_unless_sent_after(_last_video_us);  // so the first frame is a key frame
    }
    _encoder.push_video(frame, capture_us);
}

void StreamFeed::on_pcm(const QByteArray& samples, int rate_hz, qint64 capture_us) {
    const auto* data = reinterpret_cast<const std::int16_t*>(samples.constData());
    _encoder.push_audio(std::span<const std::int16_t>(data, std::size_t(samples.size()) / sizeof(std::int16_t)),
                        rate_hz, capture_us);
}

bool StreamFeed::stream_ready(std::uint32_t timestamp_ms, bool at_key_frame) {
    if (!_stream || !_stream->publishing())
        return false;
    if (_stream_started)
        return true;
    // A stream just published: what decoders need comes first, then a key
    // frame. Each configuration goes right before its own stream's first
    // tag, on that stream's clock: neither stream's time then goes back.
    _stream->send_meta_data(_encoder.meta_data(), timestamp_ms);
    _last_sent_ms = timestamp_ms;
    _stream_started = true;
    _video_header_due = true;
    _audio_header_due = true;
    _skipping_video = true;
    _key_asked_drained = true;
    if (!at_key_frame)
        _encoder.request_key_frame_unless_sent_after(_last_video_us);
    return true;
}

bool StreamFeed::send(std::uint8_t type, std::uint32_t timestamp_ms, const QByteArray& body) {
    const bool sent = type == rtmp::message_type::VIDEO ? _stream->send_video(timestamp_ms, body)
                                                        : _stream->send_audio(timestamp_ms, body);
    if (sent)
        _last_sent_ms = std::max(_last_sent_ms, timestamp_ms);
    return sent;
}

bool StreamFeed::send_header_if_due(std::uint8_t type, std::uint32_t timestamp_ms) {
    bool& due = type == rtmp::message_type::VIDEO ? _video_header_due : _audio_header_due;
    if (!due)
        return true;
    for (const MediaTag& header : _encoder.sequence_headers())
        if (header.flv.type == type && send(type, timestamp_ms, header.flv.data)) {
            due = false;
            return true;
        }
    return false;
}

std::uint32_t StreamFeed::queued_ms_with(std::uint32_t timestamp_ms) {
    // Queued is what the peer has not taken yet, the system's buffers included.
    if (_stream->unacknowledged_bytes() == 0)
        return 0;
    // The tag counts too: after a run of drops the next frame may lie far
    // beyond the newest one queued.
    const std::uint32_t queued = _stream->queued_media_ms();
    return queued + (timestamp_ms > _last_sent_ms ? timestamp_ms - _last_sent_ms : 0);
}

void StreamFeed::drop_video_frame() {
    ++_figures.video_frames_dropped;
    if (_camera)
        _camera->report_frame_dropped();
}

void StreamFeed::on_tag(const MediaTag& tag) {
    const bool video = tag.flv.type == rtmp::message_type::VIDEO;
    if (video && !tag.sequence_header) {
        _last_video_us = tag.capture_time_us;
        ++_figures.video_frames_encoded;
    }
    if (!stream_ready(tag.flv.timestamp_ms, video && tag.key_frame)) {
        if (video && !tag.sequence_header)
            drop_video_frame();
        return;
    }
    if (tag.sequence_header) {
        // A new configuration: it goes before its stream's next media, once.
        (video ? _video_header_due : _audio_header_due) = true;
        return;
    }
    if (!video) {
        if (send_header_if_due(tag.flv.type, tag.flv.timestamp_ms) &&
            send(tag.flv.type, tag.flv.timestamp_ms, tag.flv.data))
            _figures.audio_bytes += tag.flv.data.size();
        return;
    }
    adapt_rate();
    // Frames are dropped rather than latency piled up: nothing but a key
    // frame that finds the socket drained ends a run of drops.
    const bool congested = queued_ms_with(tag.flv.timestamp_ms) > MAX_QUEUED_MEDIA_MS;
    if (congested && !_skipping_video) {
        _skipping_video = true;
        _key_asked_drained = false;
    }
    if (_skipping_video && (!tag.key_frame || congested)) {
        // The link has drained: ask for the key frame that ends the drops
        // rather than wait for the encoder's next one.
        if (!congested && !_key_asked_drained) {
            _key_asked_drained = true;
            _encoder.request_key_frame_unless_sent_after(_last_video_us);
        }
        if (tag.key_frame)
            _key_asked_drained = false; // that one was lost: ask again once drained
        drop_video_frame();
        return;
    }
    _skipping_video = false;
    if (!send_header_if_due(tag.flv.type, tag.flv.timestamp_ms) ||
        !send(tag.flv.type, tag.flv.timestamp_ms, tag.flv.data)) {
        drop_video_frame();
        _skipping_video = true;
        _key_asked_drained = false;
        return;
    }
    ++_figures.video_frames_sent;
    _figures.video_bytes += tag.flv.data.size();
    _figures.last_capture_to_send_us = MediaClock::now_us() - tag.capture_time_us;
    // Nobody may be reading them: keep the latest ones only.
    if (_latencies_us.size() >= MAX_KEPT_LATENCIES)
        _latencies_us.erase(_latencies_us.begin(), _latencies_us.begin() + MAX_KEPT_LATENCIES / 2);
    _latencies_us.push_back(_figures.last_capture_to_send_us);
}

void StreamFeed::apply_rate() {
    if (!_camera)
        return;
    _rate.set_ceiling(_camera->limit_bytes_per_s(), _camera->quality());
    _encoder.set_limit(_rate.limit_bytes_per_s(), _rate.quality());
}

void StreamFeed::adapt_rate() {
    if (_rate.observe(MediaClock::now_us() / 1000, _stream->unacknowledged_bytes(), _stream->bytes_taken()))
        _encoder.set_limit(_rate.limit_bytes_per_s(), _rate.quality());
}

void StreamFeed::on_encoder_drop(qint64, FrameDrop) {
    drop_video_frame();
}

std::vector<qint64> StreamFeed::take_latencies_us() {
    std::vector<qint64> out;
    out.swap(_latencies_us);
    return out;
}

} // namespace platform::media
