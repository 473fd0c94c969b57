#pragma once

#include <QQuickItem>
#include <QVideoFrame>
#include <memory>

namespace platform::media {

class Camera;
class PictureScaler;

// The preview: an item that paints the latest picture of its camera,
// stretched over its own size. It is a camera user while it shows one. It
// paints through the scene graph (an image node under OpenGL, a node of its
// own under the software renderer). Without a camera it paints nothing.
//
// Each camera frame is read into an RGB picture at its own size once, when it
// is first drawn, and redraws of the scene reuse that picture. Under OpenGL
// the GPU scales it. Under the software renderer it is scaled and turned
// straight into the window's pixels (PreviewNode).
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
    // How many camera frames have been made into images so far.
    int pictures_made() const { return _pictures_made; }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void on_frame(const QVideoFrame& frame);

    std::shared_ptr<Camera> _camera;
    QMetaObject::Connection _frames;
    QVideoFrame _frame;
    bool _frame_changed = false;
    bool _has_picture = false;
    int _pictures_made = 0;
    // Shared with the node that paints it; only the scene graph's sync and
    // its drawing use it, and never at once.
    std::shared_ptr<PictureScaler> _scaler;
};

} // namespace platform::media
