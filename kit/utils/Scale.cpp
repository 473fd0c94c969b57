#include "Scale.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>

namespace kit {

void Scale::applay(QQuickItem* item, double factor) {
    if (!item)
        return;
    item->setTransformOrigin(QQuickItem::TopLeft);
    item->setScale(factor);
}

void Scale::cache(QQuickItem* item) {
    if (!item)
        return;
    auto* layer = item->property("layer").value<QObject*>();
    if (!layer)
        return;
    // In the device's pixels, through every holder's scale.
    const QSizeF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).size();
    const qreal ratio =
        item->window() ? item->window()->effectiveDevicePixelRatio() : qApp->devicePixelRatio();
    // A shade under a whole pixel more is the rounding of the scales, not a pixel.
    const auto pixels = [ratio](qreal side) { return int(std::ceil(side * ratio - 0.01)); };
    const QSize size(pixels(shown.width()), pixels(shown.height()));
    if (size.isEmpty()) {
        layer->setProperty("enabled", false);
        return;
    }
    layer->setProperty("textureSize", size);
    layer->setProperty("enabled", true);
}

} // namespace kit
