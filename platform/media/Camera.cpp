/*
 * Holds a camera's settings and measures the rate it delivers. Setters clamp their input before
 * comparing it with what is held, and a change signal goes out only after the new value is stored,
 * so a slot reads the new state. Frames handed on and drops reported are logged as times in two
 * queues, which are trimmed on every write and every rate query.
 */
#include "Camera.h"

#include "MediaClock.h"

#include <algorithm>

namespace platform::media {

namespace {
constexpr qint64 WINDOW_US = 1000000;
}

void Camera::set_mode(int width, int height, int fps, bool favor_area) {
    const Mode wanted{std::clamp(width, 1, MAX_SIDE), std::clamp(height, 1, MAX_SIDE),
                      std::clamp(fps, 1, MAX_FPS)};
    // Compared with the last request, not with the mode in force: a device asked for 30 fps that
    // took 25 is not configured again when 30 is asked for once more. _mode_set lets the first
    // call through even when it equals the defaults.
    if (_mode_set && wanted == _requested && favor_area == _requested_favor_area)
        return;
    _mode_set = true;
    _requested = wanted;
    _requested_favor_area = favor_area;
    const Mode taken = apply_mode(wanted, favor_area);
    if (taken == _mode)
        return;
    _mode = taken;
    emit mode_changed();
}

void Camera::set_quality(int limit_bytes_per_s, int quality) {
    limit_bytes_per_s = std::max(limit_bytes_per_s, 0);
    quality = std::clamp(quality, 0, MAX_QUALITY);
    if (limit_bytes_per_s == _limit_bytes_per_s && quality == _quality)
        return;
    _limit_bytes_per_s = limit_bytes_per_s;
    _quality = quality;
    emit quality_changed();
}

void Camera::set_key_frame_interval(int frames) {
    frames = std::clamp(frames, 1, MAX_KEY_FRAME_INTERVAL);
    if (frames == _key_frame_interval)
        return;
    _key_frame_interval = frames;
    emit key_frame_interval_changed();
}

void Camera::set_motion_level(int level, int timeout_ms) {
    _motion_level = std::clamp(level, 0, MAX_MOTION_LEVEL);
    _motion_timeout_ms = std::max(timeout_ms, 0);
}

void Camera::hand_on(QVideoFrame frame, qint64 capture_us) {
    const qint64 now_us = MediaClock::now_us();
    forget_before(now_us);
    _handed_us.push_back(now_us);
    emit frame_captured(frame, capture_us);
}

void Camera::report_frame_dropped() {
    const qint64 now_us = MediaClock::now_us();
    forget_before(now_us);
    _dropped_us.push_back(now_us);
}

double Camera::current_fps() const {
    forget_before(MediaClock::now_us());
    const auto handed = static_cast<qint64>(_handed_us.size());
    const auto dropped = static_cast<qint64>(_dropped_us.size());
    // A drop can outlast its frame in the window: handed on at 0.0 s and reported at 0.3 s, at 1.1
    // s only the drop is left, and 0 - 1 is held at 0.
    return static_cast<double>(std::max<qint64>(handed - dropped, 0));
}

void Camera::forget_before(qint64 now_us) const {
    // The window is the last second, its start excluded.
    for (auto* times : {&_handed_us, &_dropped_us}) {
        // Times are appended in clock order, so trimming stops at the first recent one. With now
        // at 5000000, an entry of 4000000 goes and 4000001 stays.
        while (!times->empty() && times->front() <= now_us - WINDOW_US)
            times->pop_front();
    }
}

} // namespace platform::media
