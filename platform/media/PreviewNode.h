#pragma once

#include <QRectF>
#include <QSGRenderNode>
#include <memory>

class QQuickWindow;

namespace platform::media {

class PictureScaler;

// The preview under the software renderer: paints its picture straight into
// the window's pixels, scaled and turned as the node lies, within what the
// renderer asks to be repainted. Where the pixels are not plainly reachable
// (another kind of device, a transparent or slanted preview), the painter
// draws it instead.
class PreviewNode : public QSGRenderNode {
public:
    PreviewNode(QQuickWindow* window, std::shared_ptr<PictureScaler> scaler);

    void set_rect(const QRectF& rect) { _rect = rect; }

    void render(const RenderState* state) override;
    StateFlags changedStates() const override { return {}; }
    // Opaque, so that nothing beneath is painted first, unless it was last
    // drawn see-through.
    RenderingFlags flags() const override;
    QRectF rect() const override { return _rect; }

private:
    QQuickWindow* _window;
    std::shared_ptr<PictureScaler> _scaler;
    QRectF _rect;
};

} // namespace platform::media
