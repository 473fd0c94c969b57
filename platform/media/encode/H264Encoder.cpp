/*
 * Drives libx264 through libavcodec and keeps its rate in step with a byte limit per second of
 * capture. encode() counts the frame, makes its timestamp advance, sends the picture and collects
 * packets through receive(), which charges their sizes to the budget. The budget does not hold
 * frames back here: the caller reads it and reports what it drops through skip_frame(). Rate
 * settings reach the codec through apply_rate(), at open, on a change of limit and when the
 * measured frame rate moves. A null _ctx means closed, and encode() and flush() then return false.
 */
#include "H264Encoder.h"

#include "AvError.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace platform::media {

VideoSettings H264Encoder::encodable(VideoSettings s) {
    // 4:2:0 needs even sizes; capture modes such as 240x165 are not.
    s.width = std::max(2, s.width & ~1);
    // Clearing the lowest bit rounds down: 240x165 becomes 240x164.
    s.height = std::max(2, s.height & ~1);
    s.limit_bytes_per_s = std::max(s.limit_bytes_per_s, MIN_LIMIT_BYTES_PER_S);
    s.quality = std::clamp(s.quality, 0, 100);
    s.frames_per_s = std::max(s.frames_per_s, 1);
    s.key_frame_interval = std::max(s.key_frame_interval, 1);
    return s;
}

H264Encoder::H264Encoder(const VideoSettings& settings)
    : _settings(encodable(settings)), _budget(_settings.limit_bytes_per_s),
      _mean_interval_us(1e6 / _settings.frames_per_s) {
    open();
}

H264Encoder::~H264Encoder() {
    close();
}

// Closing here is what makes is_open() false after an open() that got only part of the way.
bool H264Encoder::fail(const QString& what) {
    _error = what;
    close();
    return false;
}

double H264Encoder::rate_factor(int quality) {
    // Linear, 0.24 per quality point: 95 gives 51 - 24 * 0.95 = 28.2, and 1 gives 50.76. A quality
    // of 0 counts as 1 here, but apply_rate() does not ask for it.
    return 51.0 - (51.0 - BEST_RATE_FACTOR) * std::clamp(quality, 1, 100) / 100.0;
}

bool H264Encoder::open() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return fail(QStringLiteral("libx264 is not available"));
    _ctx = avcodec_alloc_context3(codec);
    _packet = av_packet_alloc();
    if (!_ctx || !_packet)
        return fail(QStringLiteral("out of memory"));
    _ctx->width = _settings.width;
    _ctx->height = _settings.height;
    _ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is a microsecond, so capture times serve as pts unchanged and receive() can copy
    // them back.
    _ctx->time_base = AVRational{1, 1000000};
    _ctx->framerate = AVRational{_settings.frames_per_s, 1};
    _ctx->gop_size = _settings.key_frame_interval;
    _ctx->keyint_min = _settings.key_frame_interval;
    _ctx->max_b_frames = 0;
    // One thread. Slice threads cut the time of a frame, but the whole
    // publisher then spent a fifth to a quarter more CPU: each slice starts
    // cold on a core of its own for every frame.
    _ctx->thread_count = 1;
    // Puts the SPS and PPS into extradata instead of in front of key frames; extradata() and the
    // size check below depend on it.
    _ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    apply_rate();

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", _settings.preset.constData(), 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "profile", "baseline", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    av_dict_set(&options, "x264-params", X264_PARAMS, 0);
    const int r = avcodec_open2(_ctx, codec, &options);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, so they must be
    // counted before it is freed.
    const bool unused = av_dict_count(options) > 0;
    av_dict_free(&options);
    if (r < 0)
        return fail(av_error_text("opening libx264", r));
    if (unused)
        return fail(QStringLiteral("libx264 did not take all options"));
    if (_ctx->extradata_size <= 0)
        return fail(QStringLiteral("libx264 gave no parameter sets"));
    return true;
}

void H264Encoder::close() {
    // Both calls also set the pointer to null, so closing twice does no harm.
    avcodec_free_context(&_ctx);
    av_packet_free(&_packet);
}

void H264Encoder::apply_rate() {
    const std::int64_t bits_per_s = std::int64_t(_settings.limit_bytes_per_s) * 8;
    // For a limit of 50,000 bytes/s, quality 0 caps at 400,000 bit/s with a buffer of 200,000
    // bits; any other quality caps at 800,000 with 400,000.
    const std::int64_t cap_bits_per_s = _settings.quality == 0 ? bits_per_s : bits_per_s * QUALITY_CAP_FACTOR;
    // x264 counts time in frames at the nominal rate: its rates are scaled so
    // that they hold per second of capture. The buffer is bits, not time.
    const auto per_frame_time = [this](std::int64_t bits) {
        // A camera at 15 frames a second with a nominal 30 has a scale of 2: 400,000 bit/s is
        // passed as 800,000, which x264 spends over 30 frames, or two real seconds.
        return std::int64_t(double(bits) * _frame_time_scale);
    };
    _ctx->rc_max_rate = per_frame_time(cap_bits_per_s);
    _ctx->rc_buffer_size = static_cast<int>(
        std::min<std::int64_t>(cap_bits_per_s * VBV_BUFFER_MS / 1000, std::numeric_limits<int>::max()));
    if (_settings.quality == 0) {
        _ctx->bit_rate = per_frame_time(bits_per_s);
        // A negative factor means unset, so bit_rate rules; the other branch zeroes bit_rate so
        // that the factor does.
        av_opt_set_double(_ctx->priv_data, "crf", -1, 0);
    } else {
        _ctx->bit_rate = 0;
        av_opt_set_double(_ctx->priv_data, "crf", rate_factor(_settings.quality), 0);
    }
}

QByteArray H264Encoder::extradata() const {
    if (!_ctx || !_ctx->extradata)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(_ctx->extradata), _ctx->extradata_size);
}

void H264Encoder::set_limit(int limit_bytes_per_s, int quality) {
    VideoSettings next = _settings;
    next.limit_bytes_per_s = limit_bytes_per_s;
    next.quality = quality;
    next = encodable(next);
    const bool method_changes = (next.quality == 0) != (_settings.quality == 0);
    _settings = next;
    _budget.set_limit(_settings.limit_bytes_per_s);
    if (!_ctx)
        return;
    if (!method_changes) {
        // libavcodec hands these to x264_encoder_reconfig before the next frame.
        apply_rate();
        return;
    }
    // The frame time scale, the last pts and the budget survive the reopen, so rates and
    // timestamps carry on. A failed reopen shows only in is_open() and error().
    close();
    open();
}

void H264Encoder::count_frame(qint64 capture_time_us) {
    if (_has_capture)
        follow_frame_rate(capture_time_us - _last_capture_us);
    // A time that goes back still counts as a frame, at the shortest interval allowed, but must
    // not pull the reference back, or the next interval would come out too long.
    if (!_has_capture || capture_time_us > _last_capture_us)
        _last_capture_us = capture_time_us;
    _has_capture = true;
}

void H264Encoder::follow_frame_rate(qint64 interval_us) {
    const double nominal_us = 1e6 / _settings.frames_per_s;
    // A pause (a camera switched off and on) says little about the rate.
    const double interval =
        std::clamp(double(interval_us), nominal_us * MIN_FRAME_TIME_SCALE, nominal_us * MAX_FRAME_TIME_SCALE);
    // A running mean in which each frame weighs one part in the key frame interval: at a nominal
    // 30 and an interval of 60, a single gap of 100,000 us moves a mean of 33,333 by about 1,111.
    _mean_interval_us += (interval - _mean_interval_us) / _settings.key_frame_interval;
    const double scale = _mean_interval_us / nominal_us;
    // Compared with what x264 was last told, not with the previous mean, so a slow drift adds up
    // until it triggers a retune.
    if (std::abs(scale / _frame_time_scale - 1) < 0.1)
        return;
    _frame_time_scale = scale;
    apply_rate();
}

bool H264Encoder::receive(std::vector<EncodedPacket>& out) {
    for (;;) {
        const int r = avcodec_receive_packet(_ctx, _packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            _error = av_error_text("encoding video", r);
            return false;
        }
        EncodedPacket p;
        // Copied, because av_packet_unref() below releases the packet's data.
        p.data = QByteArray(reinterpret_cast<const char*>(_packet->data), _packet->size);
        p.pts_us = _packet->pts;
        p.key_frame = (_packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (p.key_frame)
            _last_key_us = p.pts_us;
        _budget.spend(_packet->size);
        out.push_back(std::move(p));
        av_packet_unref(_packet);
    }
}

bool H264Encoder::encode(AVFrame* frame, qint64 capture_time_us, std::vector<EncodedPacket>& out) {
    if (!_ctx || !frame)
        return false;
    // Needs the true capture time, so it runs before the time is adjusted: after 1,000,000, a
    // frame at 999,500 is encoded at 1,000,001.
    count_frame(capture_time_us);
    if (_has_pts && capture_time_us <= _last_pts_us)
        capture_time_us = _last_pts_us + 1;
    _has_pts = true;
    _last_pts_us = capture_time_us;
    _budget.advance_to(capture_time_us);
    frame->pts = capture_time_us;
    frame->pict_type = _key_requested ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    _key_requested = false;
    const int r = avcodec_send_frame(_ctx, frame);
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (r < 0) {
        _error = av_error_text("encoding video", r);
        return false;
    }
    return receive(out);
}

bool H264Encoder::flush(std::vector<EncodedPacket>& out) {
    if (!_ctx)
        return false;
    // A null frame starts draining. AVERROR_EOF means that draining had already begun, so a
    // repeated flush is no error.
    const int r = avcodec_send_frame(_ctx, nullptr);
    if (r < 0 && r != AVERROR_EOF) {
        _error = av_error_text("draining video", r);
        return false;
    }
    return receive(out);
}

} // namespace platform::media
