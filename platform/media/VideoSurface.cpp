#include "VideoSurface.h"

#include "Camera.h"
#include "PictureScaler.h"
#include "PreviewNode.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>

namespace platform::media {

VideoSurface::VideoSurface(QQuickItem* parent)
    : QQuickItem(parent), _scaler(std::make_shared<PictureScaler>()) {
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

void VideoSurface::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        update();
}

QSGNode* VideoSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Runs while the event thread waits, so the members may be read.
    QQuickWindow* const w = window();
    if (!w)
        return old;
    // Without an old node the scene graph was released (a hidden window, a
    // grab): the picture is read again, not only when a new one comes.
    const bool fresh = _frame_changed || !old;
    if (fresh) {
        _frame_changed = false;
        _has_picture = _frame.isValid() && _scaler->read(_frame);
        if (_has_picture)
            ++_pictures_made;
    }
    if (!_has_picture || size().isEmpty()) {
        delete old;
        return nullptr;
    }
    if (w->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto* node = static_cast<PreviewNode*>(old);
        if (!node)
            node = new PreviewNode(w, _scaler);
        if (fresh || node->rect() != boundingRect()) {
            node->set_rect(boundingRect());
            node->markDirty(QSGNode::DirtyMaterial | QSGNode::DirtyGeometry);
        }
        return node;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (fresh) {
        // A new node per picture: the old one takes its texture with it.
        delete node;
        node = w->createImageNode();
        node->setTexture(w->createTextureFromImage(_scaler->picture()));
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace platform::media
