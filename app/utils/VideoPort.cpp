#include "VideoPort.h"

#include "Log.h"
#include "utils/Scale.h"

#include "platform/Stage.h"
#include "platform/media/Camera.h"
#include "platform/media/VideoSurface.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace app {

namespace {
// A surface size that cannot be scaled from takes the default.
double usable(double size, double fallback) {
    return std::isfinite(size) && size > 0 ? size : fallback;
}
} // namespace

VideoPort::VideoPort(double width, double height, QQuickItem* parent)
    : QQuickItem(parent), _init_w(usable(width, 480)), _init_h(usable(height, 360)) {
    _surface = new platform::media::VideoSurface(this);
    _surface->setSize(QSizeF(_init_w, _init_h));
    setClip(true);
    // Laid out from the start, so that a first set_port with the initial
    // values, which changes nothing, still finds the picture covering the port.
    lay_out();
}

VideoPort::~VideoPort() = default;

void VideoPort::attach_camera(std::shared_ptr<platform::media::Camera> camera) {
    try {
        Log::write("attach_camera", camera);
        _cam = std::move(camera);
        set_port(_w, _h, -_angle);
        platform::Stage::add_child(this, _surface);
        _surface->set_camera(_cam);
    } catch (const std::exception& error) {
        Log::write("attach_camera", error.what());
    }
}

void VideoPort::dettach_camera() {
    _surface->set_camera(nullptr);
}

void VideoPort::set_port(double width, double height, int angle) {
    if (!std::isfinite(width) || !std::isfinite(height))
        return;
    if (width == _w && height == _h && angle == _angle)
        return;
    _w = width;
    _h = height;
    _angle = angle;
    lay_out();
}

void VideoPort::lay_out() {
    double s = 0;
    if (_angle == 90 || _angle == -90) {
        s = std::max(_h / _init_w, _w / _init_h);
        _surface->setRotation(_angle);
        _surface->setPosition(_angle == 90 ? QPointF(_w, 0) : QPointF(0, _h));
    } else {
        s = std::max(_w / _init_w, _h / _init_h);
        _surface->setRotation(0);
        _surface->setPosition(QPointF((_w - _init_w * s) / 2, (_h - _init_h * s) / 2));
    }
    Scale::applay(_surface, s);
    setSize(QSizeF(_w, _h));
    // The surface makes its picture for the way it lies in the window.
    _surface->update();
}

} // namespace app
