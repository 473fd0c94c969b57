/*
 * Chooses the device format nearest a wanted mode and thins the camera's frames to the configured
 * rate, stamping each with its arrival time. Frames run from the camera through the capture
 * session to the sink, whose signal leads to on_frame. That drops what comes too early for
 * _next_us, which each start clears so that the first frame is taken at once.
 */
#include "QtCamera.h"

#include "MediaClock.h"

#include "platform/Diagnostics.h"

#include <QCameraFormat>
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::media {

namespace {

// Distance to the format's rate range, 0 inside it: for 15 to 30, a wanted 10 misses by 5 and 60
// by 30.
double rate_miss(const QCameraFormat& format, int fps) {
    if (fps < format.minFrameRate())
        return format.minFrameRate() - fps;
    if (fps > format.maxFrameRate())
        return fps - format.maxFrameRate();
    return 0;
}

double area_miss(const QCameraFormat& format, const Camera::Mode& wanted) {
    const QSize size = format.resolution();
    // Compares pixel counts, not shapes: 1280x720 and 720x1280 miss by 0.
    return std::abs(double(size.width()) * size.height() - double(wanted.width) * wanted.height);
}

} // namespace

QtCamera::QtCamera(const QCameraDevice& device, QObject* parent)
    : Camera(parent), _device(device), _camera(device) {
    _session.setCamera(&_camera);
    _session.setVideoSink(&_sink);
    // The sink may report from the backend's thread; the frame is queued to ours.
    connect(&_sink, &QVideoSink::videoFrameChanged, this, &QtCamera::on_frame);
    connect(&_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        Diagnostics::write({QStringLiteral("camera error"), name(), text});
    });
}

QtCamera::~QtCamera() {
    // Cut off first, so that stopping cannot bring another frame into a dying object.
    disconnect(&_sink, nullptr, this, nullptr);
    _camera.stop();
}

Camera::Mode QtCamera::apply_mode(const Mode& wanted, bool favor_area) {
    const QList<QCameraFormat> formats = _device.videoFormats();
    if (formats.isEmpty())
        return wanted;
    const QCameraFormat* best = nullptr;
    double best_first = std::numeric_limits<double>::max();
    double best_second = best_first;
    for (const QCameraFormat& format : formats) {
        const double area = area_miss(format, wanted);
        const double rate = rate_miss(format, wanted.fps);
        const double first = favor_area ? area : rate;
        const double second = favor_area ? rate : area;
        // The second measure only settles ties in the first; a full tie keeps the earlier format.
        if (first < best_first || (first == best_first && second < best_second)) {
            best = &format;
            best_first = first;
            best_second = second;
        }
    }
    _camera.setCameraFormat(*best);
    const int fps = std::clamp(wanted.fps, std::max(1, int(std::ceil(best->minFrameRate()))),
                               std::max(1, int(std::floor(best->maxFrameRate()))));
    return Mode{best->resolution().width(), best->resolution().height(), fps};
}

void QtCamera::start_capture() {
    _next_us = 0;
    _camera.start();
}

void QtCamera::stop_capture() {
    _camera.stop();
}

void QtCamera::on_frame(const QVideoFrame& frame) {
    // A frame queued before the last user left can still arrive afterwards.
    if (!active() || !frame.isValid())
        return;
    const qint64 now_us = MediaClock::now_us();
    const qint64 interval_us = 1000000 / fps();
    // A little early still counts, or jitter would halve the rate.
    if (_next_us && now_us < _next_us - interval_us / 4)
        return;
    // Counting from the due time keeps jitter from adding up, while a frame a whole interval late
    // starts the count afresh. At 25 fps, due at 100000: a frame at 110000 makes the next due at
    // 140000, one at 150000 at 190000.
    _next_us = (_next_us && now_us - _next_us < interval_us) ? _next_us + interval_us : now_us + interval_us;
    QVideoFrame stamped = frame;
    stamped.setStartTime(now_us);
    hand_on(stamped, now_us);
}

} // namespace platform::media
