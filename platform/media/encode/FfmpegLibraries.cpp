/*
 * Defines the FFmpeg functions listed at the end as forwarders to the same names in shared
 * libraries opened at run time, so a program can start where those libraries are absent. The first
 * call of a forwarder looks up its symbol, which loads the libraries if nothing has done so yet,
 * and the pointer found is then kept in a function static. Loading happens once per process and
 * succeeds for the four libraries together or not at all. Without a symbol the forwarder returns a
 * failure value in FFmpeg's own manner.
 */
#include "FfmpegLibraries.h"

#include <QThreadPool>
#include <QtGlobal>

#include <array>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

namespace {

// The names the libraries of the headers we were built with are installed under.
#if defined(__ANDROID__)
#define ORBEL_FFMPEG_LIBRARY(name, major) "lib" name ".so"
#else
// AV_STRINGIFY expands the version macro before quoting it: a major version of 59 gives
// libavutil.so.59. FFmpeg may change struct layouts between major versions, and the headers fix
// those layouts at build time, so another major must not be opened.
#define ORBEL_FFMPEG_LIBRARY(name, major) "lib" name ".so." AV_STRINGIFY(major)
#endif

// Each after the ones it needs.
constexpr std::array<const char*, 4> LIBRARIES = {
    ORBEL_FFMPEG_LIBRARY("avutil", LIBAVUTIL_VERSION_MAJOR),
    ORBEL_FFMPEG_LIBRARY("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    ORBEL_FFMPEG_LIBRARY("swscale", LIBSWSCALE_VERSION_MAJOR),
    ORBEL_FFMPEG_LIBRARY("avcodec", LIBAVCODEC_VERSION_MAJOR),
};

// The process-wide result of loading. Once load() has returned, either every handle is set and
// error is empty, or every handle is null and error holds the loader's message. After a success
// the handles stay open, because the forwarders keep pointers into the libraries.
struct Loaded {
    std::once_flag once;
    std::array<void*, LIBRARIES.size()> handles = {};
    QString error;
};

// A function static is built on first use, under the language's own lock, so a forwarder called
// from another file's static initialiser still finds it ready.
Loaded& loaded() {
    static Loaded l;
    return l;
}

void load_all() {
    Loaded& l = loaded();
    for (std::size_t i = 0; i < LIBRARIES.size(); ++i) {
        // Local: their symbols stay out of the way of every library loaded after them.
        l.handles[i] = ::dlopen(LIBRARIES[i], RTLD_LAZY | RTLD_LOCAL);
        if (!l.handles[i]) {
            // Copied before the dlclose calls below, which may replace the text dlerror() points
            // to.
            l.error = QString::fromLocal8Bit(::dlerror());
            qWarning("media libraries: %s", qPrintable(l.error));
            // If the third library is missing, the first two are closed here and the last was not
            // tried. Clearing the handles leaves the null that load() takes as failure.
            for (void*& handle : l.handles) {
                if (handle)
                    ::dlclose(handle);
                handle = nullptr;
            }
            return;
        }
    }
}

// F comes from FFmpeg's own declaration, since dlsym gives an untyped address. A null passes
// through the cast and the forwarder's static keeps it, so a missing symbol is looked up once and
// not again.
template <typename F> F resolve(const char* name) {
    return reinterpret_cast<F>(FfmpegLibraries::entry(name));
}

// What FFmpeg itself returns when it cannot do something.
template <typename R> R failure() {
    // Chosen by result type alone: int gives a negative code, pointers give null and void gives
    // nothing. The count functions return int too, so av_dict_count and av_pix_fmt_count_planes
    // give the same negative code, not 0.
    if constexpr (std::is_same_v<R, int>)
        return AVERROR(ENOSYS);
    else if constexpr (!std::is_void_v<R>)
        return R{};
}

} // namespace

// Threads that arrive while the first is loading wait in call_once, then read a finished result.
// load_all returns normally on failure too, so a failed load is not tried again.
bool FfmpegLibraries::load() {
    Loaded& l = loaded();
    std::call_once(l.once, load_all);
    // The last handle speaks for all four: it is filled last, and a failure leaves it null.
    return l.handles.back() != nullptr;
}

// Opens the libraries on a pool thread, so the caller does not wait for them. A forwarder called
// meanwhile blocks in call_once until that is done. The result is dropped here; error() gives the
// reason for a failure later.
void FfmpegLibraries::load_soon() {
    QThreadPool::globalInstance()->start([] { load(); });
}

QString FfmpegLibraries::error() {
    load();
    return loaded().error;
}

// Tries the libraries in order and takes the first match: sws_scale is missed in avutil and
// swresample and found in swscale.
void* FfmpegLibraries::entry(const char* name) {
    // load_all has already logged the reason, so no line per function follows.
    if (!load())
        return nullptr;
    for (void* handle : loaded().handles)
        if (void* f = ::dlsym(handle, name))
            return f;
    qWarning("media libraries: no %s", name);
    return nullptr;
}

} // namespace platform::media

// Each function: its FFmpeg declaration's result, name, parameters and arguments.
#define ORBEL_FFMPEG(R, name, params, args)                                                                  \
    R name params {                                                                                          \
        static const auto f = platform::media::resolve<decltype(&name)>(#name);                              \
        if (!f)                                                                                              \
            return platform::media::failure<R>();                                                            \
        return f args;                                                                                       \
    }

extern "C" {
// libavutil
ORBEL_FFMPEG(void, av_channel_layout_default, (AVChannelLayout * ch_layout, int nb_channels),
             (ch_layout, nb_channels))
ORBEL_FFMPEG(int, av_dict_count, (const AVDictionary* m), (m))
ORBEL_FFMPEG(void, av_dict_free, (AVDictionary * *m), (m))
ORBEL_FFMPEG(int, av_dict_set, (AVDictionary * *pm, const char* key, const char* value, int flags),
             (pm, key, value, flags))
ORBEL_FFMPEG(AVFrame*, av_frame_alloc, (void), ())
ORBEL_FFMPEG(AVFrame*, av_frame_clone, (const AVFrame* src), (src))
ORBEL_FFMPEG(int, av_frame_copy, (AVFrame * dst, const AVFrame* src), (dst, src))
ORBEL_FFMPEG(void, av_frame_free, (AVFrame * *frame), (frame))
ORBEL_FFMPEG(int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
ORBEL_FFMPEG(int, av_frame_make_writable, (AVFrame * frame), (frame))
ORBEL_FFMPEG(void, av_free, (void* ptr), (ptr))
ORBEL_FFMPEG(int, av_image_get_linesize, (enum AVPixelFormat pix_fmt, int width, int plane),
             (pix_fmt, width, plane))
ORBEL_FFMPEG(void, av_log_set_level, (int level), (level))
ORBEL_FFMPEG(void*, av_malloc, (size_t size), (size))
ORBEL_FFMPEG(int, av_opt_set, (void* obj, const char* name, const char* val, int search_flags),
             (obj, name, val, search_flags))
ORBEL_FFMPEG(int, av_opt_set_double, (void* obj, const char* name, double val, int search_flags),
             (obj, name, val, search_flags))
ORBEL_FFMPEG(int, av_pix_fmt_count_planes, (enum AVPixelFormat pix_fmt), (pix_fmt))
ORBEL_FFMPEG(const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (enum AVPixelFormat pix_fmt), (pix_fmt))
ORBEL_FFMPEG(int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size), (errnum, errbuf, errbuf_size))

// libavcodec
ORBEL_FFMPEG(AVPacket*, av_packet_alloc, (void), ())
ORBEL_FFMPEG(void, av_packet_free, (AVPacket * *pkt), (pkt))
ORBEL_FFMPEG(void, av_packet_unref, (AVPacket * pkt), (pkt))
ORBEL_FFMPEG(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
ORBEL_FFMPEG(const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
ORBEL_FFMPEG(void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
ORBEL_FFMPEG(int, avcodec_open2, (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
             (avctx, codec, options))
ORBEL_FFMPEG(int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* avpkt), (avctx, avpkt))
ORBEL_FFMPEG(int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame), (avctx, frame))

// libswresample
ORBEL_FFMPEG(int, swr_alloc_set_opts2,
             (struct SwrContext * *ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
              int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
              int in_sample_rate, int log_offset, void* log_ctx),
             (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate,
              log_offset, log_ctx))
ORBEL_FFMPEG(int, swr_convert,
             (struct SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
             (s, out, out_count, in, in_count))
ORBEL_FFMPEG(void, swr_free, (struct SwrContext * *s), (s))
ORBEL_FFMPEG(int, swr_get_out_samples, (struct SwrContext * s, int in_samples), (s, in_samples))
ORBEL_FFMPEG(int, swr_init, (struct SwrContext * s), (s))

// libswscale
ORBEL_FFMPEG(void, sws_freeContext, (struct SwsContext * swsContext), (swsContext))
ORBEL_FFMPEG(struct SwsContext*, sws_getCachedContext,
             (struct SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW,
              int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
              const double* param),
             (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
ORBEL_FFMPEG(struct SwsContext*, sws_getContext,
             (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
              enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
              const double* param),
             (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
ORBEL_FFMPEG(const int*, sws_getCoefficients, (int colorspace), (colorspace))
ORBEL_FFMPEG(int, sws_scale,
             (struct SwsContext * c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY,
              int srcSliceH, uint8_t* const dst[], const int dstStride[]),
             (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))
ORBEL_FFMPEG(int, sws_setColorspaceDetails,
             (struct SwsContext * c, const int inv_table[4], int srcRange, const int table[4], int dstRange,
              int brightness, int contrast, int saturation),
             (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation))
}
