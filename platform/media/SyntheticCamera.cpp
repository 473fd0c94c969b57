#include "SyntheticCamera.h"

#include "Devices.h"
#include "MediaClock.h"

#include "platform/Clock.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdint>

namespace platform::media {

namespace {
constexpr qint64 US_PER_S = 1000000;
// 75% bars, the usual test picture.
constexpr std::array<QRgb, 7> BARS = {0xbfbfbf, 0xbfbf00, 0x00bfbf, 0x00bf00, 0xbf00bf, 0xbf0000, 0x0000bf};
// The square crosses the picture once in this time.
constexpr qint64 SWEEP_US = 2 * US_PER_S;
// Painted as QImage's RGB32: BGRX in memory on a little-endian machine.
const QVideoFrameFormat::PixelFormat PIXEL_FORMAT =
    QVideoFrameFormat::pixelFormatFromImageFormat(QImage::Format_RGB32);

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
        const qint64 capture_us = due_us(_start_us, due, rate);
        QVideoFrame frame(QVideoFrameFormat(QSize(width(), height()), PIXEL_FORMAT));
        if (frame.map(QVideoFrame::WriteOnly)) {
            paint(frame, capture_us);
            frame.unmap();
            frame.setStartTime(capture_us);
            frame.setEndTime(due_us(_start_us, due + 1, rate));
            arm(rate);
            hand_on(frame, capture_us);
            return;
        }
    }
    arm(rate);
}

void SyntheticCamera::paint(QVideoFrame& frame, qint64 capture_us) const {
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
    add_grain(image, Devices::synthetic_grain(), std::uint32_t(capture_us));
}

void SyntheticCamera::add_grain(QImage& image, int amplitude, std::uint32_t seed) {
    if (amplitude <= 0)
        return;
    // xorshift32: new grain in every frame, the same on the three channels.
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
