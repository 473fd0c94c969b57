#include "PictureScaler.h"

#include "Camera.h"
#include "FramePlanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The vector kernels are chosen when the program runs: AVX2 where the
// processor has it, plain code (which the compiler vectorizes as it can)
// elsewhere.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ORBEL_SCALER_AVX2 1
#include <immintrin.h>
#endif

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

namespace {

// QImage::Format_RGB32 as it lies in memory.
constexpr AVPixelFormat RGB32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
// Weights are in 1/128, so that a pair of them fits signed bytes for the
// vector code's byte multiply-add: each mix is (a wa + b wb + 64) >> 7, the
// same in every kernel, with wa + wb = 128 and neither above 127.
constexpr int SHIFT = 7;
constexpr std::uint32_t WHOLE = 1u << SHIFT;
constexpr std::uint32_t HALF = WHOLE / 2;

// An RGB32 image with room behind its last row: swscale's vector code
// writes a little past the end of what it fills.
QImage padded_image(QSize size) {
    const int stride = (size.width() * 4 + 63) / 64 * 64;
    auto* data = static_cast<uchar*>(av_malloc(size_t(stride) * (size.height() + 1)));
    if (!data)
        return {};
    return QImage(data, size.width(), size.height(), stride, QImage::Format_RGB32, av_free, data);
}

inline std::uint8_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t wa, std::uint32_t wb) {
    return std::uint8_t((a * wa + b * wb + HALF) >> SHIFT);
}

// A picture row scaled across: output pixel k mixes the picture's pixels
// at[k] and next[k] with the byte pairs pairs[8k .. 8k + 7] (wa, wb for
// each byte of the pixel).
void scale_row_plain(const std::uint32_t* in, const int* at, const int* next, const std::uint8_t* pairs,
                     std::uint32_t* out, size_t from, size_t n) {
    for (size_t k = from; k < n; ++k) {
        const auto* a = reinterpret_cast<const std::uint8_t*>(in + at[k]);
        const auto* b = reinterpret_cast<const std::uint8_t*>(in + next[k]);
        const std::uint8_t* w = pairs + k * 8;
        auto* o = reinterpret_cast<std::uint8_t*>(out + k);
        for (size_t c = 0; c < 4; ++c)
            o[c] = mix(a[c], b[c], w[2 * c], w[2 * c + 1]);
    }
}

// Two rows of bytes mixed, `b`'s weighing wb/128.
void mix_rows_plain(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t wb, std::uint8_t* out,
                    size_t from, size_t n) {
    const std::uint32_t wa = WHOLE - wb;
    for (size_t i = from; i < n; ++i)
        out[i] = mix(a[i], b[i], wa, wb);
}

#if defined(ORBEL_SCALER_AVX2)
// 32 bytes of `a` and `b` mixed by the signed byte pairs in `w_low` (for the
// low 8 bytes of each 16-byte half) and `w_high` (for its high 8).
__attribute__((target("avx2"))) inline __m256i mixed(__m256i a, __m256i b, __m256i w_low, __m256i w_high) {
    const __m256i half = _mm256_set1_epi16(HALF);
    const __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w_low);
    const __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w_high);
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, half), SHIFT),
                               _mm256_srli_epi16(_mm256_add_epi16(high, half), SHIFT));
}

// Eight output pixels at a time: their picture pixels lie within eight from
// the first one's (the picture is scaled up or hardly down), so one load and
// two lane permutes fetch them. Where they do not, or the eight would read
// past the row's end, the plain code does those eight.
__attribute__((target("avx2"))) void scale_row_avx2(const std::uint32_t* in, int width, const int* at,
                                                    const int* next, const std::uint8_t* pairs,
                                                    std::uint32_t* out, size_t n) {
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const int base = at[k];
        if (next[k + 7] - base > 7 || base + 8 > width) {
            scale_row_plain(in, at, next, pairs, out, k, k + 8);
            continue;
        }
        const __m256i from = _mm256_set1_epi32(base);
        const __m256i picture = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + base));
        const __m256i a = _mm256_permutevar8x32_epi32(
            picture, _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + k)), from));
        const __m256i b = _mm256_permutevar8x32_epi32(
            picture, _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + k)), from));
        // The pairs lie pixel by pixel; the byte unpacking takes pixels 0, 1
        // and 4, 5 into its low halves, 2, 3 and 6, 7 into its high ones.
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + k * 8));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + k * 8 + 32));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + k),
            mixed(a, b, _mm256_permute2x128_si256(w0, w1, 0x20), _mm256_permute2x128_si256(w0, w1, 0x31)));
    }
    scale_row_plain(in, at, next, pairs, out, k, n);
}

// The bytes before `out`'s next 32-byte boundary, at most n.
inline size_t to_boundary(const void* out, size_t n) {
    return std::min(n, size_t(-reinterpret_cast<std::uintptr_t>(out) & 31));
}

// The window's pixels are written once a frame and not read back here (the
// display server reads them, on another processor): the rows go straight to
// memory past the cache, which spares reading each line in before writing it.
__attribute__((target("avx2"))) void mix_rows_avx2(const std::uint8_t* a, const std::uint8_t* b,
                                                   std::uint8_t wb, std::uint8_t* out, size_t n) {
    const __m256i w = _mm256_set1_epi16(short((wb << 8) | (WHOLE - wb)));
    size_t i = to_boundary(out, n);
    mix_rows_plain(a, b, wb, out, 0, i);
    for (; i + 32 <= n; i += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                            mixed(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), w, w));
    mix_rows_plain(a, b, wb, out, i, n);
}

__attribute__((target("avx2"))) void copy_row_avx2(const std::uint8_t* a, std::uint8_t* out, size_t n) {
    size_t i = to_boundary(out, n);
    std::memcpy(out, a, i);
    for (; i + 32 <= n; i += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)));
    std::memcpy(out + i, a + i, n - i);
}

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void scale_row(const std::uint32_t* in, int width, const int* at, const int* next, const std::uint8_t* pairs,
               std::uint32_t* out, size_t n) {
#if defined(ORBEL_SCALER_AVX2)
    if (has_avx2())
        return scale_row_avx2(in, width, at, next, pairs, out, n);
#endif
    (void)width;
    scale_row_plain(in, at, next, pairs, out, 0, n);
}

void mix_rows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t wb, std::uint8_t* out, size_t n) {
#if defined(ORBEL_SCALER_AVX2)
    if (has_avx2())
        return mix_rows_avx2(a, b, wb, out, n);
#endif
    mix_rows_plain(a, b, wb, out, 0, n);
}

void copy_row(const std::uint8_t* a, std::uint8_t* out, size_t n) {
#if defined(ORBEL_SCALER_AVX2)
    if (has_avx2())
        return copy_row_avx2(a, out, n);
#endif
    std::memcpy(out, a, n);
}

// Makes the rows written past the cache seen before the window is handed on.
void rows_written() {
#if defined(ORBEL_SCALER_AVX2)
    if (has_avx2())
        _mm_sfence();
#endif
}

// For each of `count` pixels from `from` on, the picture's pixel at or
// before its centre and the next one's weight, for a picture of `size`
// pixels stretched over [start, start + length). The edges repeat.
void taps(int from, int count, double start, double length, int size, std::vector<int>& at,
          std::vector<std::uint8_t>& weight) {
    at.resize(size_t(count));
    weight.resize(size_t(count));
    const double step = size / length;
    for (int i = 0; i < count; ++i) {
        const double u = (from + i + 0.5 - start) * step - 0.5;
        int k = 0;
        std::uint8_t w = 0;
        if (u >= size - 1) {
            k = size - 1;
        } else if (u > 0) {
            k = int(u);
            const long rounded = std::lround((u - k) * WHOLE);
            w = std::uint8_t(rounded);
            if (rounded == long(WHOLE)) {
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
    const size_t span = size_t(area.width());
    // The taps stay while the picture's size and its place do: frame after
    // frame, as a rule.
    const Placing placing{area, target, picture.size()};
    if (placing != _placed) {
        taps(area.left(), area.width(), target.left(), target.width(), w, _x_at, _x_weight);
        taps(area.top(), area.height(), target.top(), target.height(), h, _y_at, _y_weight);
        _x_pairs.resize(span * 8);
        _x_next.resize(span);
        for (size_t k = 0; k < span; ++k) {
            // A pixel taken whole is mixed with itself in halves: 128 does not
            // fit a signed byte.
            const std::uint8_t wb = _x_weight[k];
            const std::uint8_t pair[2] = {std::uint8_t(wb ? WHOLE - wb : HALF), std::uint8_t(wb ? wb : HALF)};
            for (size_t c = 0; c < 4; ++c)
                std::copy_n(pair, 2, _x_pairs.begin() + qsizetype(k * 8 + c * 2));
            _x_next[k] = _x_at[k] + (wb != 0);
        }
        _rows.resize(span * 2);
        _placed = placing;
    }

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
                scale_row(reinterpret_cast<const std::uint32_t*>(picture.constScanLine(row)), w,
                          _x_at.data() + skip, _x_next.data() + skip, _x_pairs.data() + skip * 8, out + skip,
                          width);
                held[slot] = row;
            }
            return out + skip;
        };
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const size_t j = size_t(y - area.top());
            const std::uint8_t wy = _y_weight[j];
            auto* out = bits + y * line + r.left() * 4;
            const std::uint32_t* a = scaled(_y_at[j]);
            if (wy == 0)
                copy_row(reinterpret_cast<const std::uint8_t*>(a), out, width * 4);
            else
                mix_rows(reinterpret_cast<const std::uint8_t*>(a),
                         reinterpret_cast<const std::uint8_t*>(scaled(_y_at[j] + 1)), wy, out, width * 4);
        }
    }
    rows_written();
}

} // namespace platform::media
