// The encoding stage against the ffmpeg libraries called directly in the
// simplest way (the peer), in one run, on the same frames with the same
// settings: H.264 per 360x240 frame (ultrafast, superfast (the default) and
// veryfast, with the encoder's x264 parameters on both sides; from I420 and
// from a camera's BGRA frame), AAC per 1024-sample frame. Ours includes what
// the stage does around the encoder: conversion and FLV framing. x264 encodes
// slices on threads of its own, so both the wall-clock time and the CPU time
// of the whole process are shown.
//   bench_encode [Google Benchmark flags]
#include "platform/media/encode/AacEncoder.h"
#include "platform/media/encode/FlvTagBuilder.h"
#include "platform/media/encode/H264Encoder.h"
#include "platform/media/encode/VideoFrameConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace platform::media;

namespace {

// Registers each encoding case twice, under names that differ only in "/ours" and "/peer", runs
// them all and then prints the ratio of each pair. The pictures are made once, in function statics
// that both sides read, and are ready before a timed loop starts. Each H.264 run works on its own
// copies of the YUV frames, so no run can change another's input. SideBySide collects the times by
// name during the run, and print_ratios, called after it, finds the peer by exchanging that one
// part of the name.
constexpr int W = 360, H = 240, FPS = 16, GOP = 16, LIMIT_BYTES_PER_S = 80000, RATE_HZ = 11025;
// The H.264 loops cycle through this many pictures. The gradient moves by 4 a picture, so the last
// is shifted by 124 and the step back to the first is a jump.
constexpr int DISTINCT_FRAMES = 32;

// Saturates, because a plain cast would wrap: a red value of 255 with grain 6 is 261, which would
// become 5 instead of 255.
std::uint8_t clamp8(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A moving gradient with camera-like grain, as BGRA bytes.
QByteArray bgra_picture(int index) {
    QByteArray bytes(W * H * 4, Qt::Uninitialized);
    // The seed depends on the index alone, so each process makes the same pictures. The + 1 keeps
    // index 0 from seeding with 0, a state that the shifts and xors below could not leave.
    std::uint32_t noise = std::uint32_t(index) * 2654435761u + 1;
    auto grain = [&noise] {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // The remainder 0 to 12 becomes a grain of -6 to 6.
        return int(noise % 13) - 6;
    };
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c, p += 4) {
            const int base = (c + r + 4 * index) % 256;
            // The bytes go in the order blue, green, red, alpha. Blue falls as red rises, and
            // green stays between 64 and 191 before the grain: a base of 255 gives 127 + 64 = 191.
            p[0] = clamp8(255 - base + grain());
            p[1] = clamp8(base / 2 + 64 + grain());
            p[2] = clamp8(base + grain());
            p[3] = 255;
        }
    return bytes;
}

const std::vector<RawPicture>& bgra_pictures() {
    static const std::vector<RawPicture> pictures = [] {
        std::vector<RawPicture> out;
        for (int i = 0; i < DISTINCT_FRAMES; ++i)
            out.push_back(RawPicture{RawPicture::Layout::BGRA32, W, H, 0, bgra_picture(i)});
        return out;
    }();
    return pictures;
}

// The same pictures already in YUV420P, as both sides get them.
const std::vector<AVFrame*>& yuv_frames() {
    static const std::vector<AVFrame*> frames = [] {
        std::vector<AVFrame*> out;
        VideoFrameConverter converter(W, H);
        // The clone has its own hold on the picture data, so the frames stay valid after the
        // converter, local to this lambda, is gone.
        for (const RawPicture& p : bgra_pictures())
            out.push_back(av_frame_clone(converter.convert(p)));
        return out;
    }();
    return frames;
}

// Gives a frame with buffers of its own, which the caller must free. Format and size are set first
// because av_frame_get_buffer computes the planes from them; av_frame_copy then copies the pixels
// but not fields such as the pts.
AVFrame* writable_copy(const AVFrame* source) {
    AVFrame* f = av_frame_alloc();
    f->format = source->format;
    f->width = source->width;
    f->height = source->height;
    av_frame_get_buffer(f, 0);
    av_frame_copy(f, source);
    return f;
}

// --- ours ---

void ours_h264(benchmark::State& state, const char* preset, bool from_bgra) {
    VideoSettings s;
    s.limit_bytes_per_s = LIMIT_BYTES_PER_S;
    s.preset = preset;
    H264Encoder encoder(s);
    VideoFrameConverter converter(W, H);
    FlvTagBuilder builder;
    // The codec configuration is handed over once, before the loop adds the first packet.
    builder.set_video_config(encoder.extradata());
    std::vector<AVFrame*> frames;
    for (const AVFrame* f : yuv_frames())
        frames.push_back(writable_copy(f));
    std::vector<EncodedPacket> packets;
    std::vector<MediaTag> tags;
    std::int64_t i = 0;
    for (auto _ : state) {
        const std::size_t k = std::size_t(i) % DISTINCT_FRAMES;
        // The conversion from BGRA happens inside the timed loop and so counts towards our time;
        // the I420 case passes a prepared frame.
        AVFrame* frame = from_bgra ? converter.convert(bgra_pictures()[k]) : frames[k];
        // The timestamp is in microseconds: at 16 frames a second frame 1 is at 62500 and frame 16
        // at 1000000.
        encoder.encode(frame, i * 1000000 / FPS, packets);
        for (const EncodedPacket& p : packets)
            builder.add_video(p, tags);
        benchmark::DoNotOptimize(tags.data());
        // Emptied for each frame, so the vectors do not grow with the number of iterations and
        // their storage is used again.
        packets.clear();
        tags.clear();
        ++i;
    }
    for (AVFrame* f : frames)
        av_frame_free(&f);
}

void ours_aac(benchmark::State& state) {
    AacEncoder encoder(AudioSettings{});
    FlvTagBuilder builder;
    builder.set_audio_config(encoder.audio_specific_config());
    // One second of a 440 Hz tone. The loop reads it in windows of 1024 samples and starts again
    // near the front when the end is close.
    std::vector<std::int16_t> pcm(RATE_HZ);
    for (int i = 0; i < RATE_HZ; ++i)
        pcm[std::size_t(i)] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * i / RATE_HZ));
    std::vector<EncodedPacket> packets;
    std::vector<MediaTag> tags;
    std::int64_t at = 0;
    for (auto _ : state) {
        // The modulus is 10001, so the offset is at most 10000 and the window ends at 11024,
        // within the 11025 samples. The eleventh window, at = 10240, starts at 239.
        const std::size_t offset = std::size_t(at % (RATE_HZ - 1024));
        // The sample position becomes microseconds: the second frame, at sample 1024, is stamped
        // 92879.
        encoder.encode(std::span(pcm).subspan(offset, 1024), RATE_HZ, at * 1000000 / RATE_HZ, packets);
        for (const EncodedPacket& p : packets)
            builder.add_audio(p, tags);
        benchmark::DoNotOptimize(tags.data());
        packets.clear();
        tags.clear();
        at += 1024;
    }
}

// --- the peer: libavcodec as its documentation shows it ---

void peer_h264(benchmark::State& state, const char* preset, bool from_bgra) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = W;
    ctx->height = H;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which lets the loop use the plain frame number as the pts.
    ctx->time_base = AVRational{1, FPS};
    ctx->framerate = AVRational{FPS, 1};
    ctx->gop_size = GOP;
    ctx->max_b_frames = 0;
    // Average rate, peak rate and buffer are all 640000 bits, so the rate control's buffer holds
    // one second of the stream.
    ctx->bit_rate = ctx->rc_max_rate = ctx->rc_buffer_size = LIMIT_BYTES_PER_S * 8;
    // Puts the parameter sets into the context's extradata instead of the packets; our side
    // likewise takes its configuration from extradata().
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The private options must be set before avcodec_open2, which reads them when it creates the
    // encoder.
    av_opt_set(ctx->priv_data, "preset", preset, 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "profile", "baseline", 0);
    av_opt_set(ctx->priv_data, "x264-params", H264Encoder::X264_PARAMS, 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("libx264 would not open");
        return;
    }
    // Created in both cases but used in the BGRA case alone. Source and target have the same size,
    // so only the pixel format changes.
    SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_BGRA, W, H, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    std::vector<AVFrame*> frames;
    for (const AVFrame* f : yuv_frames())
        frames.push_back(writable_copy(f));
    AVPacket* packet = av_packet_alloc();
    std::int64_t i = 0;
    for (auto _ : state) {
        AVFrame* frame = frames[std::size_t(i) % DISTINCT_FRAMES];
        if (from_bgra) {
            const RawPicture& p = bgra_pictures()[std::size_t(i) % DISTINCT_FRAMES];
            // BGRA is packed, so there is one plane, and its rows follow one another without
            // padding, as bgra_picture wrote them.
            const std::uint8_t* src[1] = {reinterpret_cast<const std::uint8_t*>(p.bytes.constData())};
            const int stride[1] = {W * 4};
            // The encoder may still hold a reference to this frame from an earlier round; if so,
            // the frame gets a new buffer before sws_scale overwrites it.
            av_frame_make_writable(frame);
            sws_scale(sws, src, stride, 0, H, frame->data, frame->linesize);
        }
        frame->pts = i++;
        avcodec_send_frame(ctx, frame);
        // Takes out what is ready until the codec asks for more input. Packets left inside could
        // make it refuse a later frame.
        while (avcodec_receive_packet(ctx, packet) == 0) {
            benchmark::DoNotOptimize(packet->data);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    for (AVFrame* f : frames)
        av_frame_free(&f);
    sws_freeContext(sws);
    avcodec_free_context(&ctx);
}

void peer_aac(benchmark::State& state) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = RATE_HZ;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->bit_rate = 32000;
    ctx->time_base = AVRational{1, RATE_HZ};
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("aac would not open");
        return;
    }
    std::vector<std::int16_t> pcm(RATE_HZ);
    for (int i = 0; i < RATE_HZ; ++i)
        pcm[std::size_t(i)] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * i / RATE_HZ));
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    // The frame size is known only once the encoder is open, and av_frame_get_buffer needs it
    // together with the format and the channel layout.
    frame->nb_samples = ctx->frame_size;
    av_channel_layout_default(&frame->ch_layout, 1);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    std::int64_t at = 0;
    for (auto _ : state) {
        // The encoder may have kept a reference to the last frame, so the samples must not be
        // written over shared data.
        av_frame_make_writable(frame);
        const std::size_t offset = std::size_t(at % (RATE_HZ - 1024));
        auto* out = reinterpret_cast<float*>(frame->data[0]);
        // The encoder takes floats from -1 to 1, so the 16-bit samples are scaled here: a peak of
        // 8000 becomes about 0.244. This is timed, as our encoder is also given 16-bit samples.
        for (int k = 0; k < 1024; ++k)
            out[k] = pcm[offset + std::size_t(k)] / 32768.0f;
        frame->pts = at;
        at += 1024;
        avcodec_send_frame(ctx, frame);
        while (avcodec_receive_packet(ctx, packet) == 0) {
            benchmark::DoNotOptimize(packet->data);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

// Keeps each run's time so that ours and the peer's can be set side by side.
class SideBySide : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the usual table; this class only adds to it.
        ConsoleReporter::ReportRuns(runs);
        // Failed runs are left out, so their pair gets no ratio. Repetitions of one benchmark
        // share a name, so the last one stays, while mean and median have names of their own.
        for (const Run& r : runs)
            if (!r.error_occurred)
                _us[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    }
    void print_ratios() const {
        std::printf("\n%-28s %10s %10s %6s   %10s %10s %6s\n", "per frame, in us", "wall ours", "peer",
                    "ratio", "CPU ours", "peer", "ratio");
        // The map is sorted by name, so the rows come alphabetically and not in the order of
        // registration.
        for (const auto& [name, ours] : _us) {
            const std::string::size_type at = name.find("/ours");
            if (at == std::string::npos)
                continue;
            // "/real_time", and with repetitions "_mean", "_median", ...: spreads have no ratio.
            const std::string suffix = name.substr(at + 5);
            if (suffix.find("_stddev") != std::string::npos || suffix.find("_cv") != std::string::npos)
                continue;
            // For "h264/superfast/bgra/ours/process_time/real_time" the suffix is
            // "/process_time/real_time", and the name looked up is
            // "h264/superfast/bgra/peer/process_time/real_time". A filter that left out the peer
            // leaves nothing to find, and the row is skipped.
            const auto peer = _us.find(name.substr(0, at) + "/peer" + suffix);
            if (peer == _us.end())
                continue;
            // The label drops the timing part and keeps what follows it, 9 being the length of
            // "real_time": "_mean" stays, a single run adds nothing.
            const std::string::size_type real_time = suffix.rfind("real_time");
            const std::string label =
                name.substr(0, at) + (real_time == std::string::npos ? "" : suffix.substr(real_time + 9));
            const Times& p = peer->second;
            // Ours divided by the peer's, so a figure below 1 means that ours took less time.
            std::printf("%-28s %10.1f %10.1f %6.2f   %10.1f %10.1f %6.2f\n", label.c_str(), ours.wall_us,
                        p.wall_us, ours.wall_us / p.wall_us, ours.cpu_us, p.cpu_us, ours.cpu_us / p.cpu_us);
        }
    }

private:
    struct Times {
        double wall_us = 0;
        double cpu_us = 0;
    };
    // The times come in each benchmark's own unit. They are microseconds because main registers
    // every case with kMicrosecond, which a new case must do as well.
    std::map<std::string, Times> _us;
};

} // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    for (const char* preset : {"ultrafast", "superfast", "veryfast"}) {
        for (bool bgra : {false, true}) {
            // Both names are built from this one stem, since print_ratios pairs them by it.
            const std::string name = std::string("h264/") + preset + (bgra ? "/bgra" : "/i420");
            benchmark::RegisterBenchmark((name + "/ours").c_str(), ours_h264, preset, bgra)
                ->UseRealTime()
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((name + "/peer").c_str(), peer_h264, preset, bgra)
                ->UseRealTime()
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (auto [name, f] : {std::pair{"aac/ours", &ours_aac}, std::pair{"aac/peer", &peer_aac}})
        benchmark::RegisterBenchmark(name, f)->UseRealTime()->MeasureProcessCPUTime()->Unit(
            benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    SideBySide reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Only after the run has the reporter seen both halves of the pairs.
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
