/*
 * Presents a Qt video frame as the plane pointers and strides FFmpeg takes. The constructor maps
 * the frame and records each plane, and the destructor unmaps it, so the pointers are good only
 * while the object lives. A caller gets the format from av_format_of(), then checks mapped() and
 * cover() before handing the planes to swscale.
 */
#include "FramePlanes.h"

#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace platform::media {

AVPixelFormat FramePlanes::av_format_of(QVideoFrameFormat::PixelFormat format) {
    using F = QVideoFrameFormat;
    switch (format) {
    // Premultiplied and straight alpha share a byte layout, so both map to one name; the
    // difference is not carried over.
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
        return AV_PIX_FMT_ARGB;
    case F::Format_XRGB8888:
        return AV_PIX_FMT_0RGB;
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
        return AV_PIX_FMT_BGRA;
    case F::Format_BGRX8888:
        return AV_PIX_FMT_BGR0;
    case F::Format_ABGR8888:
        return AV_PIX_FMT_ABGR;
    case F::Format_XBGR8888:
        return AV_PIX_FMT_0BGR;
    case F::Format_RGBA8888:
        return AV_PIX_FMT_RGBA;
    case F::Format_RGBX8888:
        return AV_PIX_FMT_RGB0;
    case F::Format_YUV420P:
    case F::Format_YV12: // the same planes, U and V swapped
        return AV_PIX_FMT_YUV420P;
    case F::Format_YUV422P:
        return AV_PIX_FMT_YUV422P;
    case F::Format_UYVY:
        return AV_PIX_FMT_UYVY422;
    case F::Format_YUYV:
        return AV_PIX_FMT_YUYV422;
    case F::Format_NV12:
        return AV_PIX_FMT_NV12;
    case F::Format_NV21:
        return AV_PIX_FMT_NV21;
    case F::Format_Y8:
        return AV_PIX_FMT_GRAY8;
    case F::Format_Y16:
        return AV_PIX_FMT_GRAY16LE;
    case F::Format_P010:
        return AV_PIX_FMT_P010LE;
    case F::Format_P016:
        return AV_PIX_FMT_P016LE;
    case F::Format_YUV420P10:
        return AV_PIX_FMT_YUV420P10LE;
    default:
        // AYUV, IMC1-4, JPEG and textures.
        return AV_PIX_FMT_NONE;
    }
}

// The member copy shares the frame's buffer and keeps it alive; bits() and unmap() then work on
// the same handle that was mapped.
FramePlanes::FramePlanes(const QVideoFrame& frame) : _frame(frame) {
    _mapped = _frame.map(QVideoFrame::ReadOnly);
    if (!_mapped)
        return;
    for (int i = 0; i < _frame.planeCount() && i < 4; ++i) {
        _planes[i] = _frame.bits(i);
        _strides[i] = _frame.bytesPerLine(i);
        // A null plane gets size 0, which makes cover() refuse it.
        _sizes[i] = _planes[i] ? _frame.mappedBytes(i) : 0;
    }
    // av_format_of() reports YV12 as YUV420P, so the chroma planes must change places here, each
    // with its own stride and size, or the colours would come out swapped.
    if (_frame.pixelFormat() == QVideoFrameFormat::Format_YV12) {
        std::swap(_planes[1], _planes[2]);
        std::swap(_strides[1], _strides[2]);
        std::swap(_sizes[1], _sizes[2]);
    }
}

FramePlanes::~FramePlanes() {
    if (_mapped)
        _frame.unmap();
}

bool FramePlanes::cover(AVPixelFormat format) const {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const int width = _frame.width();
    const int height = _frame.height();
    if (!_mapped || !desc || width <= 0 || height <= 0)
        return false;
    const int planes = av_pix_fmt_count_planes(format);
    const bool has_chroma_planes = planes > 1 && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    for (int i = 0; i < planes; ++i) {
        const int row_bytes = av_image_get_linesize(format, width, i);
        const bool chroma = has_chroma_planes && (i == 1 || i == 2);
        // Negating around the shift rounds up: for height 165 with chroma halved, -165 >> 1 is
        // -83, so 83 rows, where a plain shift would give 82 and miss the last one.
        const int rows = chroma ? -((-height) >> desc->log2_chroma_h) : height;
        // The last row needs only its pixels, not a full stride: 165 rows of 240 bytes at stride
        // 256 need 256 * 164 + 240 = 42224 bytes. A plane the frame lacks has stride 0 and fails
        // too.
        if (row_bytes <= 0 || _strides[i] < row_bytes ||
            _sizes[i] < qsizetype(_strides[i]) * (rows - 1) + row_bytes)
            return false;
    }
    return true;
}

} // namespace platform::media
