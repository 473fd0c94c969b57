#include "PictureScaler.h"

#include "Camera.h"
#include "FramePlanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

namespace {

// QImage::Format_RGB32 as it lies in memory.
constexpr AVPixelFormat RGB32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
constexpr std::uint32_t WHOLE = 256; // weights are in 1/256

// An RGB32 image with room behind its last row: swscale's vector code
// writes a little past the end of what it fills.
QImage padded_image(QSize size) {
    const int stride = (size.width() * 4 + 63) / 64 * 64;
    auto* data = static_cast<uchar*>(av_malloc(size_t(stride) * (size.height() + 1)));
    if (!data)
        return {};
    return QImage(data, size.width(), size.height(), stride, QImage::Format_RGB32, av_free, data);
}

// Bytes mixed, `b`'s weighing w/256, in 16-bit lanes: a * (256 - w) + b * w
// stays below 65536.
#if defined(__SSE2__)
inline __m128i mixed(__m128i a, __m128i b, __m128i w_low, __m128i w_high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i whole = _mm_set1_epi16(WHOLE);
    const __m128i low =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_sub_epi16(whole, w_low)),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), w_low));
    const __m128i high =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_sub_epi16(whole, w_high)),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), w_high));
    return _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8));
}
inline __m128i loaded(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
#endif

// A picture row scaled across: each output pixel mixes the pixels at `at`
// and `next`, the second weighing w/256 (given once per byte).
void scale_row(const std::uint32_t* in, const int* at, const int* next, const std::uint16_t* w,
               std::uint32_t* out, size_t n) {
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= n; k += 4) {
        const __m128i a =
            _mm_set_epi32(int(in[at[k + 3]]), int(in[at[k + 2]]), int(in[at[k + 1]]), int(in[at[k]]));
        const __m128i b =
            _mm_set_epi32(int(in[next[k + 3]]), int(in[next[k + 2]]), int(in[next[k + 1]]), int(in[next[k]]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         mixed(a, b, loaded(w + k * 4), loaded(w + k * 4 + 8)));
    }
#endif
    for (; k < n; ++k) {
        const auto* a = reinterpret_cast<const std::uint8_t*>(in + at[k]);
        const auto* b = reinterpret_cast<const std::uint8_t*>(in + next[k]);
        auto* o = reinterpret_cast<std::uint8_t*>(out + k);
        for (size_t c = 0; c < 4; ++c)
            o[c] = std::uint8_t((a[c] * (WHOLE - w[k * 4 + c]) + b[c] * w[k * 4 + c]) >> 8);
    }
}

void mix_rows(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t w, std::uint8_t* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i ws = _mm_set1_epi16(short(w));
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), mixed(loaded(a + i), loaded(b + i), ws, ws));
#endif
    for (; i < n; ++i)
        out[i] = std::uint8_t((a[i] * (WHOLE - w) + b[i] * w) >> 8);
}

// For each of `count` pixels from `from` on, the picture's pixel at or
// before its centre and the next one's weight, for a picture of `size`
// pixels stretched over [start, start + length). The edges repeat.
void taps(int from, int count, double start, double length, int size, std::vector<int>& at,
          std::vector<std::uint16_t>& weight) {
    at.resize(size_t(count));
    weight.resize(size_t(count));
    const double step = size / length;
    for (int i = 0; i < count; ++i) {
        const double u = (from + i + 0.5 - start) * step - 0.5;
        int k = 0;
        std::uint16_t w = 0;
        if (u >= size - 1) {
            k = size - 1;
        } else if (u > 0) {
            k = int(u);
            w = std::uint16_t(std::lround((u - k) * WHOLE));
            if (w == WHOLE) {
                ++k;
                w = 0;
            }
        }
        at[size_t(i)] = k;
        weight[size_t(i)] = w;
    }
}

} // namespace

PictureScaler::~PictureScaler() {
    sws_freeContext(_sws);
}

bool PictureScaler::read(const QVideoFrame& frame) {
    _turned_valid = false;
    const AVPixelFormat format = FramePlanes::av_format_of(frame.pixelFormat());
    if (format == AV_PIX_FMT_NONE) {
        _picture = frame.toImage().convertToFormat(QImage::Format_RGB32);
        return !_picture.isNull();
    }
    const QSize size = frame.size();
    const FramePlanes planes(frame);
    if (!planes.mapped() || size.isEmpty() || size.width() > Camera::MAX_SIDE ||
        size.height() > Camera::MAX_SIDE || !planes.cover(format)) {
        _picture = QImage();
        return false;
    }
    const QVideoFrameFormat& f = frame.surfaceFormat();
    const int space = f.colorSpace() == QVideoFrameFormat::ColorSpace_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const int full_range = f.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
    if (!_sws || _sws_w != size.width() || _sws_h != size.height() || _sws_format != format ||
        _sws_space != space || _sws_range != full_range) {
        sws_freeContext(_sws);
        // At the same size swscale only converts the colours, with its
        // vector code.
        _sws = sws_getContext(size.width(), size.height(), format, size.width(), size.height(), RGB32,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!_sws) {
            _picture = QImage();
            return false;
        }
        sws_setColorspaceDetails(_sws, sws_getCoefficients(space), full_range,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        _sws_w = size.width();
        _sws_h = size.height();
        _sws_format = format;
        _sws_space = space;
        _sws_range = full_range;
    }
    // The last picture's memory unless something (a texture) still holds it.
    if (_picture.size() != size || !_picture.isDetached())
        _picture = padded_image(size);
    if (_picture.isNull())
        return false;
    std::uint8_t* out[4] = {_picture.bits()};
    const int out_strides[4] = {int(_picture.bytesPerLine())};
    sws_scale(_sws, planes.planes(), planes.strides(), 0, size.height(), out, out_strides);
    return true;
}

std::optional<QTransform> PictureScaler::quarter_turn_of(const QTransform& t) {
    if (t.type() == QTransform::TxProject)
        return std::nullopt;
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());
    if (sx < 1e-6 || sy < 1e-6)
        return std::nullopt;
    const auto snap = [](double v) -> std::optional<double> {
        if (std::abs(v) < 1e-6)
            return 0.0;
        if (std::abs(std::abs(v) - 1) < 1e-6)
            return v > 0 ? 1.0 : -1.0;
        return std::nullopt;
    };
    const auto a = snap(t.m11() / sx), b = snap(t.m12() / sx), c = snap(t.m21() / sy), d = snap(t.m22() / sy);
    if (!a || !b || !c || !d || (*a == 0) == (*c == 0))
        return std::nullopt;
    return QTransform(*a, *b, *c, *d, 0, 0);
}

bool PictureScaler::can_paint_into(const QImage& image) {
    const QImage::Format f = image.format();
    return !image.isNull() && image.isDetached() && image.devicePixelRatio() == 1 &&
           (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
            f == QImage::Format_ARGB32_Premultiplied);
}

const QImage& PictureScaler::turned(const QTransform& turn) {
    if (turn.isIdentity() || _picture.isNull())
        return _picture;
    if (_turned_valid && _turned_by == turn)
        return _turned;
    // The turn maps a picture point (x, y) to (x m11 + y m21, x m12 + y m22);
    // its inverse is its transpose. Each turned pixel is one picture pixel.
    const int m11 = int(turn.m11()), m12 = int(turn.m12()), m21 = int(turn.m21()), m22 = int(turn.m22());
    const int w = _picture.width(), h = _picture.height();
    const QSize size(std::abs(m11) * w + std::abs(m21) * h, std::abs(m12) * w + std::abs(m22) * h);
    const double ox = std::min(0, w * m11) + std::min(0, h * m21);
    const double oy = std::min(0, w * m12) + std::min(0, h * m22);
    const int base_x = int(std::floor((0.5 + ox) * m11 + (0.5 + oy) * m12));
    const int base_y = int(std::floor((0.5 + ox) * m21 + (0.5 + oy) * m22));
    if (_turned.size() != size || !_turned.isDetached())
        _turned = padded_image(size);
    if (_turned.isNull())
        return _turned;
    const auto* from = reinterpret_cast<const std::uint32_t*>(_picture.constBits());
    const qsizetype stride = _picture.bytesPerLine() / 4;
    const qsizetype step_x = m11 + m21 * stride;
    const qsizetype step_y = m12 + m22 * stride;
    for (int y = 0; y < size.height(); ++y) {
        const std::uint32_t* in = from + base_x + base_y * stride + y * step_y;
        auto* out = reinterpret_cast<std::uint32_t*>(_turned.scanLine(y));
        for (int x = 0; x < size.width(); ++x, in += step_x)
            out[x] = *in;
    }
    _turned_by = turn;
    _turned_valid = true;
    return _turned;
}

void PictureScaler::paint(QImage& image, const QRectF& target, const QTransform& turn,
                          const QRegion& region) {
    const QImage& picture = turned(turn);
    if (picture.isNull() || !target.isValid() ||
        !std::isfinite(target.left() + target.top() + target.width() + target.height()))
        return;
    // The pixels whose centres the target covers, within the image.
    const QRectF within = target & QRectF(image.rect());
    if (within.isEmpty())
        return;
    const auto first = [](double edge) { return int(std::ceil(edge - 0.5)); };
    const QRect covered(QPoint(first(within.left()), first(within.top())),
                        QPoint(first(within.right()) - 1, first(within.bottom()) - 1));
    const QRect area = region.boundingRect() & covered & image.rect();
    if (area.isEmpty())
        return;
    const int w = picture.width(), h = picture.height();
    taps(area.left(), area.width(), target.left(), target.width(), w, _x_at, _x_weight);
    taps(area.top(), area.height(), target.top(), target.height(), h, _y_at, _y_weight);

    const size_t span = size_t(area.width());
    _x_weights.resize(span * 4);
    _x_next.resize(span);
    for (size_t k = 0; k < span; ++k) {
        std::fill_n(_x_weights.begin() + qsizetype(k * 4), 4, _x_weight[k]);
        _x_next[k] = _x_at[k] + (_x_weight[k] != 0);
    }
    _rows.resize(span * 2);

    // Each output row mixes two picture rows scaled across; the scaled rows
    // are kept in two slots, small enough to stay in the cache, and each is
    // scaled once for a plain rectangle (the usual region).
    uchar* const bits = const_cast<uchar*>(image.constBits());
    const qsizetype line = image.bytesPerLine();
    for (const QRect& part : region) {
        const QRect r = part & area;
        if (r.isEmpty())
            continue;
        const size_t skip = size_t(r.left() - area.left());
        const size_t width = size_t(r.width());
        int held[2] = {-1, -1};
        const auto scaled = [&](int row) -> const std::uint32_t* {
            const int slot = row & 1;
            std::uint32_t* out = _rows.data() + span * size_t(slot);
            if (held[slot] != row) {
                scale_row(reinterpret_cast<const std::uint32_t*>(picture.constScanLine(row)),
                          _x_at.data() + skip, _x_next.data() + skip, _x_weights.data() + skip * 4,
                          out + skip, width);
                held[slot] = row;
            }
            return out + skip;
        };
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const size_t j = size_t(y - area.top());
            const std::uint16_t wy = _y_weight[j];
            auto* out = bits + y * line + r.left() * 4;
            const std::uint32_t* a = scaled(_y_at[j]);
            if (wy == 0)
                std::copy_n(a, width, reinterpret_cast<std::uint32_t*>(out));
            else
                mix_rows(reinterpret_cast<const std::uint8_t*>(a),
                         reinterpret_cast<const std::uint8_t*>(scaled(_y_at[j] + 1)), wy, out, width * 4);
        }
    }
}

} // namespace platform::media
