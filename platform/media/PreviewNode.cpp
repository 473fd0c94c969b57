/*
 * Draws the scaler's current picture into a window during a render pass. When the node lies along
 * the image's axes at full opacity and the painter's target is a suitable image, the scaler writes
 * the pixels directly; otherwise the painter draws the same picture. Nothing is drawn until a
 * picture has been read into the shared scaler.
 */
#include "PreviewNode.h"

#include "PictureScaler.h"

#include <QPaintEngine>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace platform::media {

PreviewNode::PreviewNode(QQuickWindow* window, std::shared_ptr<PictureScaler> scaler)
    : _window(window), _scaler(std::move(scaler)) {}

QSGRenderNode::RenderingFlags PreviewNode::flags() const {
    return inheritedOpacity() >= 1 ? BoundedRectRendering | OpaqueRendering : BoundedRectRendering;
}

void PreviewNode::render(const RenderState* state) {
    auto* painter = static_cast<QPainter*>(
        _window->rendererInterface()->getResource(_window, QSGRendererInterface::PainterResource));
    if (!painter || !painter->isActive() || _scaler->picture().isNull())
        return;
    const QTransform placed = matrix() ? matrix()->toTransform() : QTransform();
    const QRegion* clip = state->clipRegion();
    // The device the painter draws on, unless its drawing goes elsewhere.
    QPaintDevice* const device = painter->device();
    QImage* const image =
        device && device->devType() == QInternal::Image && painter->paintEngine()->paintDevice() == device
            ? static_cast<QImage*>(device)
            : nullptr;
    const std::optional<QTransform> turn = PictureScaler::quarter_turn_of(placed);
    if (image && turn && inheritedOpacity() >= 1 && PictureScaler::can_paint_into(*image)) {
        // The mapped rectangle serves as image pixels because can_paint_into demands one device
        // pixel a unit.
        _scaler->paint(*image, placed.mapRect(_rect), *turn, clip ? *clip : QRegion(image->rect()));
        return;
    }
    // Set before the transform, since setClipRegion reads the region through the transform then in
    // force.
    if (clip)
        painter->setClipRegion(*clip, Qt::ReplaceClip);
    painter->setTransform(placed);
    painter->setOpacity(inheritedOpacity());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(_rect, _scaler->picture());
}

} // namespace platform::media
