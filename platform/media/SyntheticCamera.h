#pragma once

#include "Camera.h"

#include "platform/Timer.h"

#include <QHash>
#include <QImage>
#include <cstdint>
#include <vector>

namespace platform::media {

// A camera for machines without one: colour bars with a square crossing them
// and the time burnt in, at exactly the mode it is set to, as planar YUV 4:2:0
// frames (BT.601, video range; RGB32 at odd sizes). Frames come from a
// platform::Timer, so under a VirtualClock advancing by n / fps seconds gives
// exactly n frames, the k-th at the first whole millisecond from start + k /
// fps seconds on, and stamped with that time, when it was taken. A frame whose
// time has passed while the event loop was busy is skipped, not caught up, as
// a real camera would. Cameras of different indexes differ in their bars.
// Devices::synthetic_grain() adds a sensor's noise.
class SyntheticCamera : public Camera {
    Q_OBJECT
public:
    explicit SyntheticCamera(int index, QObject* parent = nullptr);
    ~SyntheticCamera() override;

    QString name() const override;
    static QString name_of(int index);

protected:
    Mode apply_mode(const Mode& wanted, bool favor_area) override;
    void start_capture() override;
    void stop_capture() override;

private:
    void restart_schedule(int fps);
    void on_tick();
    void arm(int fps);
    void paint_yuv(QVideoFrame& frame, qint64 capture_us) const;
    void paint_rgb(QVideoFrame& frame, qint64 capture_us) const;
    // The clock as grey levels, one byte a pixel, band_h rows of w.
    const std::vector<std::uint8_t>& clock_band(int w, int band_h, const QString& text) const;
    static void add_grain(std::uint8_t* luma, int stride, int width, int height, int amplitude,
                          std::uint32_t seed);
    static void add_grain_rgb(QImage& image, int amplitude, std::uint32_t seed);

    // The clock's characters, each drawn once for the band's height: laying
    // the text out anew for every frame cost more than the rest of the picture.
    struct Glyph {
        QImage grey;     // the character with PAD pixels on either side, band_h rows
        int advance = 0; // to the next character
    };
    mutable int _glyph_band_h = 0;
    mutable QHash<QChar, Glyph> _glyphs;
    mutable std::vector<std::uint8_t> _band;

    int _index = 0;
    Timer _timer;
    qint64 _start_us = 0;
    qint64 _frames_due = 0; // frames whose time has come since _start_us
};

} // namespace platform::media
