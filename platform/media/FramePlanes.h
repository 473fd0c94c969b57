#pragma once

#include <QVideoFrame>
#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace platform::media {

// A camera frame's planes as FFmpeg reads them: the frame mapped for reading
// while this lives, with U and V in FFmpeg's order.
class FramePlanes {
public:
    // FFmpeg's name of a Qt pixel format (Qt names packed RGB formats by
    // byte order in memory, as FFmpeg does); AV_PIX_FMT_NONE for the formats
    // that only the frame's own, far dearer, conversion reads.
    static AVPixelFormat av_format_of(QVideoFrameFormat::PixelFormat format);

    explicit FramePlanes(const QVideoFrame& frame);
    ~FramePlanes();
    FramePlanes(const FramePlanes&) = delete;
    FramePlanes& operator=(const FramePlanes&) = delete;

    bool mapped() const { return _mapped; }
    // Whether each plane holds the rows the format needs at the frame's size:
    // a device's buffer is not ours to trust, and swscale reads whatever the
    // format says.
    bool cover(AVPixelFormat format) const;

    const std::uint8_t* const* planes() const { return _planes; }
    const int* strides() const { return _strides; }
    int width() const { return _frame.width(); }
    int height() const { return _frame.height(); }

private:
    QVideoFrame _frame;
    bool _mapped = false;
    const std::uint8_t* _planes[4] = {};
    int _strides[4] = {};
    qsizetype _sizes[4] = {};
};

} // namespace platform::media
