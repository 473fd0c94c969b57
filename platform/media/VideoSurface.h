#pragma once

#include <QQuickItem>
#include <QVideoFrame>
#include <memory>

namespace platform::media {

class Camera;

// The preview: an item that paints the latest picture of its camera,
// stretched over its own size. It is a camera user while it shows one. It
// paints through the scene graph's image node, so it works under the software
// renderer as well as under OpenGL. Without a camera it paints nothing.
class VideoSurface : public QQuickItem {
    Q_OBJECT
public:
    explicit VideoSurface(QQuickItem* parent = nullptr);
    ~VideoSurface() override;

    // None stops showing; the last picture goes with it.
    void set_camera(std::shared_ptr<Camera> camera);
    const std::shared_ptr<Camera>& camera() const { return _camera; }
    // The picture to be painted next (or painted last).
    const QVideoFrame& frame() const { return _frame; }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void on_frame(const QVideoFrame& frame);

    std::shared_ptr<Camera> _camera;
    QMetaObject::Connection _frames;
    QVideoFrame _frame;
    bool _frame_changed = false;
};

} // namespace platform::media
