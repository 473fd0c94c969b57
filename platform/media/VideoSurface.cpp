#include "VideoSurface.h"

#include "Camera.h"
#include "FramePlanes.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTransformNode>
#include <algorithm>
#include <cmath>
#include <optional>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::media {

namespace {

// QImage::Format_RGB32 as it lies in memory.
constexpr AVPixelFormat RGB32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;

// An RGB32 image with room behind its last row: swscale's vector code
// writes a little past the end of what it fills.
QImage padded_image(QSize size) {
    const int stride = FFALIGN(size.width() * 4, 64);
    auto* data = static_cast<uchar*>(av_malloc(size_t(stride) * (size.height() + 1)));
    if (!data)
        return {};
    return QImage(data, size.width(), size.height(), stride, QImage::Format_RGB32, av_free, data);
}

// The item's mapping from its own units to the window's pixels.
QTransform to_window(const QQuickItem& item, qreal pixel_ratio) {
    const QPointF o = item.mapToScene(QPointF(0, 0));
    const QPointF x = item.mapToScene(QPointF(1, 0)) - o;
    const QPointF y = item.mapToScene(QPointF(0, 1)) - o;
    return QTransform(x.x(), x.y(), y.x(), y.y(), o.x(), o.y()) *
           QTransform::fromScale(pixel_ratio, pixel_ratio);
}

// A turn by whole quarters (or a mirror): each axis of the item lies along
// one of the window's. The turn alone, with exact entries, so that QImage
// takes its fast path for it.
std::optional<QTransform> quarter_turn_of(const QTransform& t) {
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());
    if (sx < 1e-6 || sy < 1e-6)
        return std::nullopt;
    const auto snap = [](double v) -> std::optional<double> {
        if (std::abs(v) < 1e-6)
            return 0.0;
        if (std::abs(std::abs(v) - 1) < 1e-6)
            return v > 0 ? 1.0 : -1.0;
        return std::nullopt;
    };
    const auto a = snap(t.m11() / sx), b = snap(t.m12() / sx), c = snap(t.m21() / sy), d = snap(t.m22() / sy);
    if (!a || !b || !c || !d)
        return std::nullopt;
    return QTransform(*a, *b, *c, *d, 0, 0);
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
    sws_freeContext(_sws);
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

QImage VideoSurface::picture(QSize size) {
    const AVPixelFormat format = FramePlanes::av_format_of(_frame.pixelFormat());
    if (format == AV_PIX_FMT_NONE) {
        const QImage image = _frame.toImage();
        return size.isEmpty() || image.isNull()
                   ? image
                   : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const FramePlanes frame(_frame);
    if (!frame.mapped())
        return {};
    QImage image;
    if (size.isEmpty())
        size = _frame.size();
    size = size.boundedTo(QSize(Camera::MAX_SIDE, Camera::MAX_SIDE));
    if (frame.cover(format) && !size.isEmpty()) {
        SwsContext* context =
            sws_getCachedContext(_sws, frame.width(), frame.height(), format, size.width(), size.height(),
                                 RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (context) {
            _sws = context;
            const QVideoFrameFormat& f = _frame.surfaceFormat();
            const int space =
                f.colorSpace() == QVideoFrameFormat::ColorSpace_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
            const int full_range = f.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
            sws_setColorspaceDetails(_sws, sws_getCoefficients(space), full_range,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            // The last picture's memory, once its texture has let it go: a
            // fresh one each frame is paid for again in page faults.
            image = _spare.size() == size && _spare.isDetached() ? std::move(_spare) : padded_image(size);
            if (!image.isNull()) {
                std::uint8_t* out[4] = {image.bits()};
                const int out_strides[4] = {int(image.bytesPerLine())};
                sws_scale(_sws, frame.planes(), frame.strides(), 0, frame.height(), out, out_strides);
                _spare = image;
            }
        }
    }
    return image;
}

QSGNode* VideoSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Runs while the event thread waits, so the members may be read.
    QQuickWindow* const w = window();
    auto* root = static_cast<QSGTransformNode*>(old);
    const bool software =
        w && w->rendererInterface()->graphicsApi() == QSGRendererInterface::Software && !size().isEmpty();
    const QTransform placed = software ? to_window(*this, w->effectiveDevicePixelRatio()) : QTransform();
    // Without an old node the scene graph was released (a hidden window, a
    // grab): the picture is made again, not only when a new one comes. The
    // software renderer's picture is also made again when the item turned or
    // was resized; until then the old one is still drawn right, only dearer.
    if (_frame_changed || !root || (software && (placed != _made_for || size() != _made_size))) {
        _frame_changed = false;
        _made_for = placed;
        _made_size = size();
        // A new node per picture: the old one takes its texture with it.
        delete root;
        root = nullptr;
        QImage image;
        QRectF rect = boundingRect();
        QTransform undo;
        if (_frame.isValid() && w) {
            const std::optional<QTransform> turn = software ? quarter_turn_of(placed) : std::nullopt;
            if (turn) {
                // Made on the window's pixel grid: the picture covers the
                // item's rectangle there, turned as the item is.
                const QRect grid = placed.mapRect(boundingRect()).toRect();
                const bool across = turn->m11() == 0;
                image = picture(across ? grid.size().transposed() : grid.size());
                if (!turn->isIdentity() && !image.isNull())
                    image = image.transformed(*turn);
                const qreal ratio = w->effectiveDevicePixelRatio();
                rect = QRectF(QPointF(grid.topLeft()) / ratio, QSizeF(grid.size()) / ratio);
                undo = (placed * QTransform::fromScale(1 / ratio, 1 / ratio)).inverted();
            } else if (software) {
                const QTransform& t = placed;
                image = picture(QSize(qRound(std::hypot(t.m11(), t.m12()) * width()),
                                      qRound(std::hypot(t.m21(), t.m22()) * height())));
            } else {
                image = picture(QSize());
            }
        }
        if (!image.isNull()) {
            ++_pictures_made;
            root = new QSGTransformNode;
            root->setMatrix(QMatrix4x4(undo));
            QSGImageNode* node = w->createImageNode();
            node->setTexture(w->createTextureFromImage(image));
            node->setOwnsTexture(true);
            node->setFiltering(QSGTexture::Linear);
            node->setRect(rect);
            root->appendChildNode(node);
        }
    } else if (root && !software) {
        static_cast<QSGImageNode*>(root->firstChild())->setRect(boundingRect());
    }
    return root;
}

} // namespace platform::media
