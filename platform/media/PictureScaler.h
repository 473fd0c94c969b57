#pragma once

#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QTransform>
#include <QVideoFrame>
#include <cstdint>
#include <optional>
#include <vector>

struct SwsContext;

namespace platform::media {

// The preview's picture: a camera frame read once into RGB at its own size,
// then painted scaled (bilinear) and turned by whole quarters straight into
// the pixels of a window. Reading at the camera's size and scaling our own
// way costs a fraction of a scaling colour conversion at the shown size, and
// painting into the window's pixels leaves out a copy of the whole picture.
// All memory is kept from frame to frame.
class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Reads the frame; false (and no picture) when it cannot be read.
    bool read(const QVideoFrame& frame);
    // The picture last read, RGB32 at the frame's size; null when none.
    const QImage& picture() const { return _picture; }

    // Whether paint() can write into this image: 32-bit opaque-capable
    // pixels of our own byte order, one device pixel a unit.
    static bool can_paint_into(const QImage& image);
    // Paints the picture stretched over `target` (in the image's pixels),
    // turned as `turn` says (from quarter_turn_of), into the image within
    // `region` only. Writes into the image's memory as it is, without
    // detaching it: the image may be the device a painter is drawing on.
    void paint(QImage& image, const QRectF& target, const QTransform& turn, const QRegion& region);

    // A mapping's turn by whole quarters (or its mirror), with exact entries
    // 0 and ±1 and no offset; none when the mapping's axes do not lie along
    // the image's.
    static std::optional<QTransform> quarter_turn_of(const QTransform& t);

private:
    const QImage& turned(const QTransform& turn);

    SwsContext* _sws = nullptr;
    // What _sws was made for: swscale's own cache compares the formats it
    // has changed for itself and so made a new context for every frame.
    int _sws_w = 0, _sws_h = 0, _sws_format = -1, _sws_space = -1, _sws_range = -1;
    QImage _picture;
    QImage _turned;
    QTransform _turned_by;
    bool _turned_valid = false;
    // What the taps below were worked out for.
    struct Placing {
        QRect area;
        QRectF target;
        QSize picture;
        bool operator==(const Placing&) const = default;
    };
    Placing _placed;
    // Each needed picture row scaled across, then rows mixed downwards.
    std::vector<std::uint32_t> _rows;
    std::vector<int> _x_at, _x_next, _y_at;
    std::vector<std::uint8_t> _x_weight, _y_weight;
    // Per pixel across, the two weights for each of its four bytes.
    std::vector<std::uint8_t> _x_pairs;
};

} // namespace platform::media
