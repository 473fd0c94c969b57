#pragma once

#include "Camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QVideoSink>

namespace platform::media {

// A device camera through Qt Multimedia. The mode picks the nearest of the
// device's formats; frames beyond the configured rate are left out, since many
// devices only offer rate ranges.
class QtCamera : public Camera {
    Q_OBJECT
public:
    explicit QtCamera(const QCameraDevice& device, QObject* parent = nullptr);
    ~QtCamera() override;

    QString name() const override { return _device.description(); }
    const QCameraDevice& device() const { return _device; }

protected:
    Mode apply_mode(const Mode& wanted, bool favor_area) override;
    void start_capture() override;
    void stop_capture() override;

private:
    void on_frame(const QVideoFrame& frame);

    QCameraDevice _device;
    QCamera _camera;
    QMediaCaptureSession _session;
    QVideoSink _sink;
    qint64 _next_us = 0; // earliest time the next frame is taken
};

} // namespace platform::media
