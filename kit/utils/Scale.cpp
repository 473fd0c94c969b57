#include "Scale.h"

#include <QQuickItem>

namespace kit {

void Scale::applay(QQuickItem* item, double factor) {
    if (!item)
        return;
    item->setTransformOrigin(QQuickItem::TopLeft);
    item->setScale(factor);
}

} // namespace kit
