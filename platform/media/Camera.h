#pragma once

#include "Source.h"

#include <QVideoFrame>
#include <deque>

namespace platform::media {

// A camera: its capture mode, the encoder settings the stream follows, and
// its pictures.
//
// Pictures. While the camera has a user (Source::acquire), each captured
// picture is emitted once as frame_captured(frame, capture_us), on the event
// thread. capture_us is the MediaClock time of capture in microseconds;
// frame.startTime() carries the same value. The frame is implicitly shared and
// read-only: map it with QVideoFrame::ReadOnly, keep it as long as needed, and
// take it to another thread freely. Its pixel format is the source's own
// (the synthetic cameras give Format_BGRX8888 on little-endian machines, a
// real camera what its format offers, often NV12 or YUYV). Its size is
// frame.size(): width() x height() of the mode in force, unless a device
// delivers otherwise. Sizes need not be even (240x165 is a mode the
// application uses).
//
// Measured rate. current_fps() is the number of frames handed on in the last
// second less the frames a consumer reported, in that second, with
// report_frame_dropped(). A stream that drops frames (rate control,
// congestion) reports each frame it does not send exactly once, on the event
// thread, and the measured rate shows the drops. Without users it is 0.
//
// Encoder settings. limit_bytes_per_s, quality and key_frame_interval are kept
// here for the encoder, which reads them and follows the *_changed signals;
// the capture itself does not use them. A limit of 0 means no limit. Quality 0
// lets the limit govern and the picture degrade to hold it; above 0 the
// picture quality is held and frames are dropped to keep within the limit.
// The motion settings are only kept.
//
// Event thread only. Values out of range are clamped.
class Camera : public Source {
    Q_OBJECT
public:
    struct Mode {
        int width = 160;
        int height = 120;
        int fps = 15;
        bool operator==(const Mode&) const = default;
    };

    static constexpr int MAX_SIDE = 4096;
    static constexpr int MAX_FPS = 120;
    static constexpr int MAX_QUALITY = 100;
    static constexpr int MAX_KEY_FRAME_INTERVAL = 300;
    static constexpr int MAX_MOTION_LEVEL = 100;

    // When the device cannot give both, favor_area keeps the size and gives up
    // the rate; otherwise the rate is kept.
    void set_mode(int width, int height, int fps, bool favor_area = true);
    int width() const { return _mode.width; }
    int height() const { return _mode.height; }
    // The rate the camera is set to deliver.
    int fps() const { return _mode.fps; }
    // The rate delivered in the last second, drops reported by the consumer
    // taken off.
    double current_fps() const;
    void report_frame_dropped();

    void set_quality(int limit_bytes_per_s, int quality);
    int limit_bytes_per_s() const { return _limit_bytes_per_s; }
    int quality() const { return _quality; }

    // A key frame every so many frames.
    void set_key_frame_interval(int frames);
    int key_frame_interval() const { return _key_frame_interval; }

    void set_motion_level(int level, int timeout_ms);
    int motion_level() const { return _motion_level; }
    int motion_timeout_ms() const { return _motion_timeout_ms; }

signals:
    void frame_captured(const QVideoFrame& frame, qint64 capture_us);
    void mode_changed();
    void quality_changed();
    void key_frame_interval_changed();

protected:
    explicit Camera(QObject* parent = nullptr) : Source(parent) {}

    // Configures the device for the wanted mode (already clamped) and returns
    // the mode that took effect.
    virtual Mode apply_mode(const Mode& wanted, bool favor_area) = 0;
    // Emits the frame and counts it for the measured rate.
    void hand_on(QVideoFrame frame, qint64 capture_us);

private:
    void forget_before(qint64 now_us) const;

    Mode _mode;
    Mode _requested;
    bool _requested_favor_area = true;
    bool _mode_set = false;
    int _limit_bytes_per_s = 16384;
    int _quality = 0;
    int _key_frame_interval = 15;
    int _motion_level = 50;
    int _motion_timeout_ms = 2000;
    // MediaClock times within the last second; trimmed as they age.
    mutable std::deque<qint64> _handed_us;
    mutable std::deque<qint64> _dropped_us;
};

} // namespace platform::media
