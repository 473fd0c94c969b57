/*
 * Fills the item's area with one colour through a scene graph node that is made on the first paint
 * and reused afterwards; each change of size asks for a repaint.
 */
#include "CheckListLine.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

namespace app {

CheckListLine::CheckListLine(QQuickItem* parent, const QColor& color) : QQuickItem(parent), _color(color) {
    // Without this flag Qt Quick never calls updatePaintNode().
    setFlag(ItemHasContents, true);
    setHeight(THICKNESS);
    connect(this, &QQuickItem::widthChanged, this, &QQuickItem::update);
    connect(this, &QQuickItem::heightChanged, this, &QQuickItem::update);
}

QSGNode* CheckListLine::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    auto* rect = static_cast<QSGRectangleNode*>(node);
    if (!rect) {
        rect = window()->createRectangleNode();
        rect->setColor(_color);
    }
    rect->setRect(QRectF(0, 0, width(), height()));
    return rect;
}

} // namespace app
