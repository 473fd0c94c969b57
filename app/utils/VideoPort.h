#pragma once

#include <QQuickItem>
#include <memory>

namespace platform::media {
class Camera;
class VideoSurface;
} // namespace platform::media

namespace app {

// The preview of the broadcast screen: a clipped port that shows the camera
// picture scaled to cover it and, in portrait, turned by a quarter turn.
// width() and height() are the port's, not the picture's.
class VideoPort : public QQuickItem {
    Q_OBJECT
public:
    // The picture surface's own size before scaling.
    explicit VideoPort(double width = 480, double height = 360, QQuickItem* parent = nullptr);
    ~VideoPort() override;

    // Shows the camera. The preview then turns by the opposite of the angle
    // the port was last laid out with; the broadcast screen relies on that.
    void attach_camera(std::shared_ptr<platform::media::Camera> camera);
    // The surface shows nothing; the camera is still held.
    void dettach_camera();
    // The port's size and the picture's turn in degrees (90, -90, or 0 for
    // none); lays the picture out.
    void set_port(double width, double height, int angle = 0);

    int angle() const { return _angle; }
    const std::shared_ptr<platform::media::Camera>& camera() const { return _cam; }
    platform::media::VideoSurface* surface() const { return _surface; }

private:
    void lay_out();

    double _init_w = 480;
    double _init_h = 360;
    double _w = 480;
    double _h = 360;
    int _angle = 0;
    std::shared_ptr<platform::media::Camera> _cam;
    platform::media::VideoSurface* _surface = nullptr; // child item
};

} // namespace app
