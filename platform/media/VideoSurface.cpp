#include "VideoSurface.h"

#include "Camera.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace platform::media {

namespace {
// A picture already in an image's own format is copied as it is; only the
// others go through the frame's conversion, which is far dearer.
QImage image_of(const QVideoFrame& frame) {
    const QImage::Format format = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    QVideoFrame mapped(frame);
    if (format == QImage::Format_Invalid || !mapped.map(QVideoFrame::ReadOnly))
        return frame.toImage();
    // The texture reads the image when it is drawn, after the frame is unmapped.
    QImage image =
        QImage(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0), format).copy();
    mapped.unmap();
    return image;
}
} // namespace

VideoSurface::VideoSurface(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

VideoSurface::~VideoSurface() {
    if (_camera) {
        disconnect(_frames);
        _camera->release(this);
    }
}

void VideoSurface::set_camera(std::shared_ptr<Camera> camera) {
    if (camera == _camera)
        return;
    if (_camera) {
        disconnect(_frames);
        _camera->release(this);
    }
    _camera = std::move(camera);
    _frame = QVideoFrame();
    _frame_changed = true;
    if (_camera) {
        _frames = connect(_camera.get(), &Camera::frame_captured, this, &VideoSurface::on_frame);
        _camera->acquire(this);
    }
    update();
}

void VideoSurface::on_frame(const QVideoFrame& frame) {
    _frame = frame;
    _frame_changed = true;
    update();
}

QSGNode* VideoSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Runs while the event thread waits, so the members may be read.
    auto* node = static_cast<QSGImageNode*>(old);
    // Without an old node the scene graph was released (a hidden window, a
    // grab): the picture is painted again, not only when a new one comes.
    if (_frame_changed || !node) {
        _frame_changed = false;
        // A new node per picture: the old one takes its texture with it.
        delete node;
        node = nullptr;
        const QImage image = _frame.isValid() ? image_of(_frame) : QImage();
        if (!image.isNull() && window()) {
            node = window()->createImageNode();
            node->setTexture(window()->createTextureFromImage(image));
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
        }
    }
    if (node)
        node->setRect(boundingRect());
    return node;
}

} // namespace platform::media
