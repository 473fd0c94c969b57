/*
 * Turns mono 16-bit PCM into AAC packets stamped by sample position. A chunk is first compared
 * with the timeline, which may add silence or jump, then converted to float at the encoder's rate
 * into _pending, from which whole frames are sent to FFmpeg. _timeline_samples includes what waits
 * in _pending, so both must change together for packet times to hold. A failed open leaves no
 * context, after which encoding and flushing return false. Flushing comes last, as it ends the
 * encoder's input.
 */
#include "AacEncoder.h"

#include "AvError.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform::media {

namespace {
// Keeps sample times in µs far inside 64 bits, whatever a source's clock says.
constexpr double MAX_TIMELINE_SAMPLES = double(1LL << 40);
} // namespace

AacEncoder::AacEncoder(const AudioSettings& settings) : _settings(settings) {
    open();
}

AacEncoder::~AacEncoder() {
    close();
}

bool AacEncoder::fail(const QString& what) {
    _error = what;
    close();
    return false;
}

bool AacEncoder::open() {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return fail(QStringLiteral("the AAC encoder is not available"));
    if (_settings.sample_rate_hz <= 0)
        return fail(QStringLiteral("no sampling rate"));
    _ctx = avcodec_alloc_context3(codec);
    _frame = av_frame_alloc();
    _packet = av_packet_alloc();
    if (!_ctx || !_frame || !_packet)
        return fail(QStringLiteral("out of memory"));
    _ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    _ctx->sample_rate = _settings.sample_rate_hz;
    av_channel_layout_default(&_ctx->ch_layout, 1);
    _ctx->bit_rate = _settings.bits_per_s;
    _ctx->profile = FF_PROFILE_AAC_LOW;
    _ctx->time_base = AVRational{1, _settings.sample_rate_hz};
    // Makes the encoder put its AudioSpecificConfig into extradata, where audio_specific_config()
    // reads it.
    _ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int r = avcodec_open2(_ctx, codec, nullptr); r < 0)
        return fail(av_error_text("opening the AAC encoder", r));
    _frame->format = AV_SAMPLE_FMT_FLTP;
    _frame->sample_rate = _settings.sample_rate_hz;
    _frame->nb_samples = FRAME_SAMPLES;
    av_channel_layout_default(&_frame->ch_layout, 1);
    // The buffer is sized by nb_samples, so a full frame's count has to be set before this.
    if (const int r = av_frame_get_buffer(_frame, 0); r < 0)
        return fail(av_error_text("allocating audio", r));
    return true;
}

// May run twice, after a failed open and again in the destructor: the FFmpeg calls accept null and
// reset the pointers.
void AacEncoder::close() {
    avcodec_free_context(&_ctx);
    av_frame_free(&_frame);
    av_packet_free(&_packet);
    swr_free(&_swr);
}

QByteArray AacEncoder::audio_specific_config() const {
    if (!_ctx || !_ctx->extradata)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(_ctx->extradata), _ctx->extradata_size);
}

qint64 AacEncoder::priming_us() const {
    if (!_ctx)
        return 0;
    // With a padding of 1024 samples at 11025 Hz, sample -1024 lies 92880 µs before the origin,
    // and that is the result. It is 0 when the encoder has no padding.
    return _origin_us - time_of_sample_us(-std::max<qint64>(_ctx->initial_padding, 0));
}

qint64 AacEncoder::time_of_sample_us(qint64 sample) const {
    // Floor division, so that the encoder's first packet (sample -1024) lands before the origin.
    const qint64 scaled = sample * 1000000;
    const qint64 rate = _settings.sample_rate_hz;
    // C++ division truncates towards zero, so negative values are rounded up in size before the
    // sign returns: -1024 at 11025 Hz gives -92880, not -92879.
    return _origin_us + (scaled >= 0 ? scaled / rate : -((-scaled + rate - 1) / rate));
}

// Adds to _pending at the encoder's rate but leaves _timeline_samples to the caller. The resampler
// may hold samples back, so a call can add fewer than the rates suggest, or none.
bool AacEncoder::append_resampled(std::span<const std::int16_t> samples, int sample_rate_hz) {
    if (sample_rate_hz == _settings.sample_rate_hz) {
        for (std::int16_t s : samples)
            _pending.push_back(s / 32768.0f);
        return true;
    }
    // The resampler is kept between chunks because its filter needs the preceding samples; only a
    // new input rate rebuilds it.
    if (!_swr || _swr_rate_hz != sample_rate_hz) {
        swr_free(&_swr);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&_swr, &mono, AV_SAMPLE_FMT_FLT, _settings.sample_rate_hz, &mono,
                                AV_SAMPLE_FMT_S16, sample_rate_hz, 0, nullptr) < 0 ||
            swr_init(_swr) < 0) {
            swr_free(&_swr);
            _error = QStringLiteral("cannot resample from %1 Hz").arg(sample_rate_hz);
            return false;
        }
        _swr_rate_hz = sample_rate_hz;
    }
    const int in_count = static_cast<int>(samples.size());
    // An upper bound on the output: _pending grows by this much, then is cut back to what the
    // conversion really made.
    const int room = swr_get_out_samples(_swr, in_count);
    if (room < 0)
        return false;
    const std::size_t at = _pending.size();
    _pending.resize(at + static_cast<std::size_t>(room));
    std::uint8_t* out_planes[1] = {reinterpret_cast<std::uint8_t*>(_pending.data() + at)};
    const std::uint8_t* in_planes[1] = {reinterpret_cast<const std::uint8_t*>(samples.data())};
    const int made = swr_convert(_swr, out_planes, room, in_planes, in_count);
    _pending.resize(at + static_cast<std::size_t>(std::max(made, 0)));
    return made >= 0;
}

// Compares a chunk's capture time with the timeline's end before its samples are added. The first
// chunk sets the origin. A chunk that comes early has a negative gap and simply follows on, so the
// timeline never runs back.
bool AacEncoder::keep_in_step(qint64 capture_time_us, std::vector<EncodedPacket>& out) {
    if (!_started) {
        _started = true;
        _origin_us = capture_time_us;
        return true;
    }
    const qint64 rate = _settings.sample_rate_hz;
    const qint64 gap_us = capture_time_us - time_of_sample_us(_timeline_samples);
    // Jitter of up to a frame is the source's, not lost samples.
    if (gap_us <= FRAME_SAMPLES * 1000000 / rate)
        return true;
    if (gap_us <= MAX_SILENCE_MS * 1000) {
        const qint64 gap_samples = gap_us * rate / 1000000;
        _pending.insert(_pending.end(), static_cast<std::size_t>(gap_samples), 0.0f);
        _timeline_samples += gap_samples;
        return true;
    }
    // Too long to fill: what waits goes out as whole frames, then the timeline jumps.
    const qint64 partial = static_cast<qint64>(_pending.size() % FRAME_SAMPLES);
    // With 300 samples waiting, 724 zeros complete the frame. _pending must be empty before the
    // jump, since encode_pending() counts back from _timeline_samples and would otherwise give old
    // samples the new time.
    if (partial > 0) {
        _pending.insert(_pending.end(), static_cast<std::size_t>(FRAME_SAMPLES - partial), 0.0f);
        _timeline_samples += FRAME_SAMPLES - partial;
    }
    if (!encode_pending(false, out))
        return false;
    // Done in floating point because the integer product could overflow for a wild capture time;
    // the cap applies before the cast back, and the maximum keeps the timeline from going
    // backwards.
    const double at = static_cast<double>(capture_time_us - _origin_us) * static_cast<double>(rate) / 1e6;
    _timeline_samples = std::max(_timeline_samples, static_cast<qint64>(std::min(at, MAX_TIMELINE_SAMPLES)));
    return true;
}

bool AacEncoder::encode(std::span<const std::int16_t> samples, int sample_rate_hz, qint64 capture_time_us,
                        std::vector<EncodedPacket>& out) {
    if (!_ctx)
        return false;
    if (samples.empty())
        return true;
    if (sample_rate_hz <= 0) {
        _error = QStringLiteral("no sampling rate");
        return false;
    }
    if (!keep_in_step(capture_time_us, out))
        return false;
    const std::size_t before = _pending.size();
    if (!append_resampled(samples, sample_rate_hz))
        return false;
    // Counts what was really appended, not the chunk's size, which differs when resampling.
    _timeline_samples += static_cast<qint64>(_pending.size() - before);
    return encode_pending(false, out);
}

// Sends whole frames from _pending, and with last also the short remainder. For example, with 3000
// samples on the timeline and all of them waiting, frames go out at 0 and 1024 and 952 samples
// stay; with last, those follow at 2048.
bool AacEncoder::encode_pending(bool last, std::vector<EncodedPacket>& out) {
    // Samples already sent to the encoder are the timeline less what waits here.
    qint64 next_pts = _timeline_samples - static_cast<qint64>(_pending.size());
    std::size_t used = 0;
    while (_pending.size() - used >= FRAME_SAMPLES || (last && used < _pending.size())) {
        const int count = static_cast<int>(std::min<std::size_t>(FRAME_SAMPLES, _pending.size() - used));
        // The encoder may still hold a reference to the previous frame's data, so the buffer must
        // be made unshared before it is overwritten.
        if (const int r = av_frame_make_writable(_frame); r < 0) {
            _error = av_error_text("allocating audio", r);
            return false;
        }
        // Only the last frame may be short: the encoder allows it.
        _frame->nb_samples = count;
        std::memcpy(_frame->data[0], _pending.data() + used, sizeof(float) * static_cast<std::size_t>(count));
        _frame->pts = next_pts;
        next_pts += count;
        used += static_cast<std::size_t>(count);
        if (!send(_frame, out))
            return false;
    }
    // Restores the full size after a short frame, as a replacement buffer is sized by this count.
    _frame->nb_samples = FRAME_SAMPLES;
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
}

// Sends one frame, or null to begin draining, then collects the packets that are ready. End of
// stream in answer to null means draining had already begun, so a repeated flush is no error.
bool AacEncoder::send(AVFrame* frame, std::vector<EncodedPacket>& out) {
    if (const int r = avcodec_send_frame(_ctx, frame); r < 0 && !(frame == nullptr && r == AVERROR_EOF)) {
        _error = av_error_text("encoding audio", r);
        return false;
    }
    for (;;) {
        const int r = avcodec_receive_packet(_ctx, _packet);
        // The encoder wants more input or is fully drained. Neither is a failure, and a frame may
        // well yield no packet at once.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            _error = av_error_text("encoding audio", r);
            return false;
        }
        EncodedPacket p;
        // A deep copy, because the packet's own data is released by the unref below.
        p.data = QByteArray(reinterpret_cast<const char*>(_packet->data), _packet->size);
        p.pts_us = time_of_sample_us(_packet->pts);
        p.key_frame = true;
        out.push_back(std::move(p));
        av_packet_unref(_packet);
    }
}

bool AacEncoder::flush(std::vector<EncodedPacket>& out) {
    if (!_ctx)
        return false;
    // The order matters: once null is sent the encoder accepts no more frames, so the waiting
    // samples go first.
    return encode_pending(true, out) && send(nullptr, out);
}

} // namespace platform::media
