#include "SyntheticCamera.h"

#include "Devices.h"
#include "MediaClock.h"

#include "platform/Clock.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace platform::media {

namespace {
constexpr qint64 US_PER_S = 1000000;
// 75% bars, the usual test picture.
constexpr std::array<QRgb, 7> BARS = {0xbfbfbf, 0xbfbf00, 0x00bfbf, 0x00bf00, 0xbf00bf, 0xbf0000, 0x0000bf};
// The square crosses the picture once in this time.
constexpr qint64 SWEEP_US = 2 * US_PER_S;
// Planar YUV 4:2:0, as cameras deliver and the encoder takes without
// conversion. Qt gives such frames of odd sizes too few chroma rows (and none
// at a height of 1): those are painted as RGB32, BGRX in memory.
bool planar(int width, int height) {
    return width % 2 == 0 && height % 2 == 0;
}
QVideoFrameFormat frame_format(int width, int height) {
    if (!planar(width, height))
        return QVideoFrameFormat(QSize(width, height),
                                 QVideoFrameFormat::pixelFormatFromImageFormat(QImage::Format_RGB32));
    QVideoFrameFormat format(QSize(width, height), QVideoFrameFormat::Format_YUV420P);
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    return format;
}

qint64 due_us(qint64 start_us, qint64 frame, int fps) {
    return start_us + frame * US_PER_S / fps;
}
} // namespace

SyntheticCamera::SyntheticCamera(int index, QObject* parent)
    : Camera(parent), _index(index), _timer(1000, 0) {
    connect(&_timer, &Timer::tick, this, &SyntheticCamera::on_tick);
}

SyntheticCamera::~SyntheticCamera() {
    _timer.stop();
}

QString SyntheticCamera::name_of(int index) {
    return QStringLiteral("Синтетическая камера %1").arg(index);
}

QString SyntheticCamera::name() const {
    return name_of(_index);
}

Camera::Mode SyntheticCamera::apply_mode(const Mode& wanted, bool) {
    if (active())
        restart_schedule(wanted.fps);
    return wanted;
}

void SyntheticCamera::start_capture() {
    restart_schedule(fps());
}

void SyntheticCamera::stop_capture() {
    _timer.stop();
}

void SyntheticCamera::restart_schedule(int fps) {
    _timer.stop();
    _start_us = MediaClock::now_us();
    _frames_due = 0;
    arm(fps);
    _timer.start();
}

void SyntheticCamera::arm(int fps) {
    // Whole milliseconds, rounded up: a frame never comes before its time.
    const qint64 wait_us = due_us(_start_us, _frames_due + 1, fps) - MediaClock::now_us();
    _timer.set_delay(static_cast<int>(std::max<qint64>((wait_us + 999) / 1000, 0)));
}

void SyntheticCamera::on_tick() {
    const int rate = fps();
    const qint64 now_us = MediaClock::now_us();
    const qint64 due = (now_us - _start_us) * rate / US_PER_S;
    if (due > _frames_due) {
        _frames_due = due;
        // Stamped when taken, as a camera stamps a frame: a timer that fires
        // late makes a late picture, not an old one.
        const qint64 capture_us = now_us;
        QVideoFrame frame(frame_format(width(), height()));
        if (frame.map(QVideoFrame::WriteOnly)) {
            if (planar(frame.width(), frame.height()))
                paint_yuv(frame, capture_us);
            else
                paint_rgb(frame, capture_us);
            frame.unmap();
            frame.setStartTime(capture_us);
            frame.setEndTime(std::max(capture_us, due_us(_start_us, due + 1, rate)));
            arm(rate);
            hand_on(frame, capture_us);
            return;
        }
    }
    arm(rate);
}

namespace {
// BT.601 at video range, as cameras deliver and as the encoder takes it.
struct Yuv {
    std::uint8_t y, u, v;
};
Yuv yuv_of(QRgb c) {
    const double r = qRed(c), g = qGreen(c), b = qBlue(c);
    const auto round8 = [](double x) { return static_cast<std::uint8_t>(std::clamp(x + 0.5, 0.0, 255.0)); };
    return {round8(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            round8(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            round8(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

// Rows of one plane, for a picture of height rows: never past what is mapped.
struct Plane {
    std::uint8_t* bits;
    int stride;
    int rows;
    // x1 past the picture's width: to the end of the row, padding included,
    // which some renderers sample at the right edge.
    void fill(int x0, int x1, int y0, int y1, std::uint8_t value) const {
        x1 = std::min(x1, stride);
        for (int y = std::max(y0, 0); y < std::min(y1, rows); ++y)
            std::memset(bits + qsizetype(y) * stride + x0, value, std::size_t(std::max(x1 - x0, 0)));
    }
};
} // namespace

void SyntheticCamera::paint_yuv(QVideoFrame& frame, qint64 capture_us) const {
    const int w = frame.width();
    const int h = frame.height();
    const int cw = (w + 1) / 2;
    Plane planes[3];
    for (int i = 0; i < 3; ++i) {
        const int stride = frame.bytesPerLine(i);
        const int rows = stride > 0 ? int(frame.mappedBytes(i) / stride) : 0;
        if (!frame.bits(i) || stride < (i == 0 ? w : cw))
            return;
        planes[i] = {frame.bits(i), stride, std::min(rows, i == 0 ? h : (h + 1) / 2)};
    }
    // A rectangle in luma pixels, chroma halved outwards.
    const auto fill = [&planes, w](int x0, int x1, int y0, int y1, const Yuv& c) {
        if (x1 >= w)
            x1 = std::numeric_limits<int>::max() / 2;
        planes[0].fill(x0, x1, y0, y1, c.y);
        planes[1].fill(x0 / 2, (x1 + 1) / 2, y0 / 2, (y1 + 1) / 2, c.u);
        planes[2].fill(x0 / 2, (x1 + 1) / 2, y0 / 2, (y1 + 1) / 2, c.v);
    };
    const int band_h = std::max(h / 6, 1);
    const int bars_h = h - band_h;
    const int bars = static_cast<int>(BARS.size());
    for (int i = 0; i < bars; ++i)
        fill(w * i / bars, w * (i + 1) / bars, 0, bars_h, yuv_of(BARS[(i + _index) % bars]));
    fill(0, w, bars_h, h, yuv_of(qRgb(0, 0, 0)));

    const int side = std::max(bars_h / 4, 1);
    const qint64 travel = std::max(w - side, 1);
    const qint64 phase = (capture_us % SWEEP_US + SWEEP_US) % SWEEP_US;
    const int x = static_cast<int>(travel * phase / SWEEP_US);
    fill(x, x + side, (bars_h - side) / 2, (bars_h - side) / 2 + side, yuv_of(qRgb(255, 255, 255)));

    // The clock, white on the black band: drawn as grey levels, then put into luma.
    const QString clock = Clock::now().toString(QStringLiteral("hh:mm:ss.zzz"));
    const std::vector<std::uint8_t>& band =
        clock_band(w, band_h, QStringLiteral("%1  #%2").arg(clock).arg(_index));
    for (int y = 0; y < band_h && bars_h + y < planes[0].rows; ++y) {
        const std::uint8_t* grey = band.data() + qsizetype(y) * w;
        std::uint8_t* luma = planes[0].bits + qsizetype(bars_h + y) * planes[0].stride;
        for (int c = 0; c < w; ++c)
            if (grey[c])
                luma[c] = static_cast<std::uint8_t>(16 + grey[c] * 219 / 255);
    }
    // The grain is given on RGB's scale: on video-range luma it is 219/255 of it.
    add_grain(planes[0].bits, planes[0].stride, w, planes[0].rows,
              (Devices::synthetic_grain() * 219 + 127) / 255, std::uint32_t(capture_us));
}

const std::vector<std::uint8_t>& SyntheticCamera::clock_band(int w, int band_h, const QString& text) const {
    constexpr int PAD = 4; // room for a character's overhang on either side
    if (band_h != _glyph_band_h) {
        _glyphs.clear();
        _glyph_band_h = band_h;
    }
    QFont font;
    font.setPixelSize(std::max(band_h * 2 / 3, 1));
    int total = 0;
    for (const QChar c : text) {
        auto it = _glyphs.find(c);
        if (it == _glyphs.end()) {
            const QFontMetrics metrics(font);
            Glyph glyph;
            glyph.advance = metrics.horizontalAdvance(c);
            glyph.grey = QImage(glyph.advance + 2 * PAD, band_h, QImage::Format_Grayscale8);
            glyph.grey.fill(0);
            QPainter painter(&glyph.grey);
            painter.setFont(font);
            painter.setPen(Qt::white);
            // Centred on the band as a line of text would be.
            painter.drawText(QPointF(PAD, (band_h - metrics.height()) / 2 + metrics.ascent()), QString(c));
            painter.end();
            it = _glyphs.insert(c, glyph);
        }
        total += it->advance;
    }
    _band.assign(std::size_t(w) * std::size_t(band_h), 0);
    int pen = (w - total) / 2;
    for (const QChar c : text) {
        const Glyph& glyph = *_glyphs.constFind(c);
        const int x0 = pen - PAD;
        const int from = std::max(0, -x0), to = std::min(glyph.grey.width(), w - x0);
        for (int y = 0; y < band_h; ++y) {
            const std::uint8_t* src = glyph.grey.constScanLine(y);
            std::uint8_t* dst = _band.data() + qsizetype(y) * w + x0;
            for (int x = from; x < to; ++x)
                dst[x] = std::max(dst[x], src[x]);
        }
        pen += glyph.advance;
    }
    return _band;
}

void SyntheticCamera::add_grain(std::uint8_t* luma, int stride, int width, int height, int amplitude,
                                std::uint32_t seed) {
    if (amplitude <= 0)
        return;
    // xorshift64, eight pixels a step: new grain in every frame. On luma only,
    // as a sensor's noise mostly is, and as the publishing benchmark's peer adds it.
    // A row's random bytes come first, so that adding them is a loop the compiler vectorises.
    std::uint64_t state = (std::uint64_t(seed) + 1) * 0x9e3779b97f4a7c15ull;
    const std::uint32_t span = std::uint32_t(2 * amplitude + 1);
    std::vector<std::uint8_t> noise(std::size_t(width) + 8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (int k = 0; k < 8; ++k)
                noise[std::size_t(x + k)] = std::uint8_t(state >> (8 * k));
        }
        std::uint8_t* px = luma + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x) {
            const int v = px[x] + int((noise[std::size_t(x)] * span) >> 8) - amplitude;
            px[x] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

void SyntheticCamera::paint_rgb(QVideoFrame& frame, qint64 capture_us) const {
    QImage image(frame.bits(0), frame.width(), frame.height(), frame.bytesPerLine(0), QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = image.width();
    const int h = image.height();
    const int band_h = std::max(h / 6, 1);
    const int bars_h = h - band_h;
    const int bars = static_cast<int>(BARS.size());
    for (int i = 0; i < bars; ++i) {
        const int x0 = w * i / bars;
        const int x1 = w * (i + 1) / bars;
        painter.fillRect(x0, 0, x1 - x0, bars_h, QColor(BARS[(i + _index) % bars]));
    }
    painter.fillRect(0, bars_h, w, band_h, Qt::black);

    const int side = std::max(bars_h / 4, 1);
    const qint64 travel = std::max(w - side, 1);
    const qint64 phase = (capture_us % SWEEP_US + SWEEP_US) % SWEEP_US;
    const int x = static_cast<int>(travel * phase / SWEEP_US);
    painter.fillRect(x, (bars_h - side) / 2, side, side, Qt::white);

    QFont font;
    font.setPixelSize(std::max(band_h * 2 / 3, 1));
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString clock = Clock::now().toString(QStringLiteral("hh:mm:ss.zzz"));
    painter.drawText(QRect(0, bars_h, w, band_h), Qt::AlignCenter,
                     QStringLiteral("%1  #%2").arg(clock).arg(_index));
    painter.end();
    add_grain_rgb(image, Devices::synthetic_grain(), std::uint32_t(capture_us));
}

void SyntheticCamera::add_grain_rgb(QImage& image, int amplitude, std::uint32_t seed) {
    if (amplitude <= 0)
        return;
    // As on luma: the same on the three channels.
    std::uint32_t state = seed * 2654435761u | 1u;
    const std::uint32_t span = std::uint32_t(2 * amplitude + 1);
    const auto clamp8 = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int y = 0; y < image.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int n = int(state % span) - amplitude;
            const QRgb c = px[x];
            px[x] = qRgb(clamp8(qRed(c) + n), clamp8(qGreen(c) + n), clamp8(qBlue(c) + n));
        }
    }
}

} // namespace platform::media
