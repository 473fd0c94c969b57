/*
 * Converts and scales pictures, from Qt video frames or raw bytes, to YUV420P at one fixed size.
 * Each convert() overload works out plane pointers, strides and a libswscale format for its source
 * and hands them to scale(), which writes the result. The output frame and the scaling context are
 * made on first use and kept, so the returned frame belongs to the converter and is written again
 * by the next conversion. A failure returns null and leaves its text in _error.
 */
#include "VideoFrameConverter.h"

#include "AvError.h"

#include "platform/media/FramePlanes.h"

#include <QImage>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

VideoFrameConverter::VideoFrameConverter(int width, int height) : _width(width), _height(height) {}

VideoFrameConverter::~VideoFrameConverter() {
    sws_freeContext(_sws);
    av_frame_free(&_frame);
}

AVFrame* VideoFrameConverter::fail(const QString& what) {
    _error = what;
    return nullptr;
}

AVFrame* VideoFrameConverter::scale(int av_format, int width, int height, const std::uint8_t* const planes[],
                                    const int strides[]) {
    if (width <= 0 || height <= 0 || _width <= 0 || _height <= 0)
        return fail(QStringLiteral("empty picture"));
    if (!_frame) {
        _frame = av_frame_alloc();
        if (!_frame)
            return fail(QStringLiteral("out of memory"));
        _frame->format = AV_PIX_FMT_YUV420P;
        _frame->width = _width;
        _frame->height = _height;
        if (const int r = av_frame_get_buffer(_frame, 0); r < 0) {
            // Freed so that the next call allocates afresh instead of finding a frame without
            // buffers.
            av_frame_free(&_frame);
            return fail(av_error_text("allocating a picture", r));
        }
    }
    // The encoder may still hold a reference to the last picture.
    if (const int r = av_frame_make_writable(_frame); r < 0)
        return fail(av_error_text("allocating a picture", r));
    // Returns the same context while the source size and format stay the same; otherwise it frees
    // the old one and makes another. The result must therefore replace _sws, even when it is null.
    _sws = sws_getCachedContext(_sws, width, height, static_cast<AVPixelFormat>(av_format), _width, _height,
                                AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!_sws)
        return fail(QStringLiteral("cannot convert this pixel format"));
    sws_scale(_sws, planes, strides, 0, height, _frame->data, _frame->linesize);
    _frame->pict_type = AV_PICTURE_TYPE_NONE;
    return _frame;
}

AVFrame* VideoFrameConverter::convert(const QVideoFrame& source) {
    const AVPixelFormat format = FramePlanes::av_format_of(source.pixelFormat());
    // A format with no counterpart here, or a frame that cannot be mapped, takes the slower way
    // through QImage. A mapped frame that is too small fails outright instead.
    if (format == AV_PIX_FMT_NONE)
        return convert_image(source);
    const FramePlanes frame(source);
    if (!frame.mapped())
        return convert_image(source);
    return frame.cover(format) ? scale(format, frame.width(), frame.height(), frame.planes(), frame.strides())
                               : fail(QStringLiteral("video frame smaller than its format needs"));
}

AVFrame* VideoFrameConverter::convert_image(const QVideoFrame& frame) {
    const QImage image = frame.toImage().convertToFormat(QImage::Format_RGBX8888);
    if (image.isNull())
        return fail(QStringLiteral("unreadable video frame"));
    // The plane points into the image's own memory, so image has to live until scale() returns.
    // RGBX8888 stores R, G, B and an unused byte in that order, which is what RGB0 describes.
    const std::uint8_t* planes[4] = {image.constBits()};
    const int strides[4] = {static_cast<int>(image.bytesPerLine())};
    return scale(AV_PIX_FMT_RGB0, image.width(), image.height(), planes, strides);
}

AVFrame* VideoFrameConverter::convert(const RawPicture& p) {
    if (p.width <= 0 || p.height <= 0)
        return fail(QStringLiteral("empty picture"));
    const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(p.bytes.constData());
    // Packed layouts fill only the first entry; the others stay null and 0.
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    qsizetype need = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    switch (p.layout) {
    case RawPicture::Layout::I420: {
        const int stride = p.stride_bytes > 0 ? p.stride_bytes : p.width;
        // Chroma rounds up so that odd sizes keep their last column and row. A 5x3 picture without
        // a stride has 15 luma bytes and two chroma planes of 3 * 2 = 6, so it needs 27.
        const int chroma_stride = (stride + 1) / 2;
        // Widened before multiplying, so that the product is not computed in int.
        const qsizetype luma = qsizetype(stride) * p.height;
        const qsizetype chroma = qsizetype(chroma_stride) * ((p.height + 1) / 2);
        if (stride < p.width)
            return fail(QStringLiteral("stride shorter than a row"));
        need = luma + 2 * chroma;
        planes[0] = base;
        planes[1] = base + luma;
        planes[2] = base + luma + chroma;
        strides[0] = stride;
        strides[1] = strides[2] = chroma_stride;
        format = AV_PIX_FMT_YUV420P;
        break;
    }
    case RawPicture::Layout::RGB24:
    case RawPicture::Layout::BGRA32: {
        const int pixel = p.layout == RawPicture::Layout::RGB24 ? 3 : 4;
        // A stride of 0 or less means tightly packed rows: 10 RGB24 pixels take 30 bytes.
        const int stride = p.stride_bytes > 0 ? p.stride_bytes : p.width * pixel;
        if (stride < p.width * pixel)
            return fail(QStringLiteral("stride shorter than a row"));
        // Counts the full stride for the last row too, so a buffer that leaves out its final
        // padding is refused.
        need = qsizetype(stride) * p.height;
        planes[0] = base;
        strides[0] = stride;
        format = p.layout == RawPicture::Layout::RGB24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGRA;
        break;
    }
    default:
        return fail(QStringLiteral("unknown picture layout"));
    }
    // The plane pointers above were only computed; this check must come before scale() reads
    // through them. Extra bytes at the end are accepted and ignored.
    if (p.bytes.size() < need)
        return fail(QStringLiteral("picture shorter than its size says"));
    return scale(format, p.width, p.height, planes, strides);
}

} // namespace platform::media
