#pragma once

#include <QImage>
#include <QQuickItem>
#include <QTransform>
#include <QVideoFrame>
#include <memory>

struct SwsContext;

namespace platform::media {

class Camera;

// The preview: an item that paints the latest picture of its camera,
// stretched over its own size. It is a camera user while it shows one. It
// paints through the scene graph's image node, so it works under the software
// renderer as well as under OpenGL. Without a camera it paints nothing.
//
// Each camera frame is turned into an image once, when it is first drawn, and
// redraws of the scene reuse that image. Under OpenGL the image keeps the
// camera's size and the GPU scales it. Under the software renderer the image
// is made at the size and turn the item shows in the window, so that the
// renderer copies it instead of scaling and turning it on every redraw.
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

private:
    void on_frame(const QVideoFrame& frame);
    // The frame as an RGB image of the given size (the frame's own when
    // empty); null when the frame cannot be read.
    QImage picture(QSize size);

    std::shared_ptr<Camera> _camera;
    QMetaObject::Connection _frames;
    QVideoFrame _frame;
    bool _frame_changed = false;
    int _pictures_made = 0;
    // The item's transform to window pixels when the picture was made; the
    // node undoes it so that the picture lands on the window's pixel grid.
    QTransform _made_for;
    QSizeF _made_size;
    SwsContext* _sws = nullptr; // used by updatePaintNode only
    QImage _spare;              // the picture last made, for its memory
};

} // namespace platform::media
