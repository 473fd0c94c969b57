#pragma once

class QQuickItem;

namespace kit {

// Uniform scaling of a display object about its top-left corner.
class Scale {
public:
    static void applay(QQuickItem* item, double factor);

    // Draws the item, with all it holds, once into a picture of the size it
    // is shown at, and shows that picture until the item changes: a fixed
    // drawing over a moving picture then costs one copy a frame instead of
    // each of its shapes, and shapes that land between pixels at odd scales
    // come out whole. Call again when its shown size changes (after the
    // layout that scales it or its holders).
    static void cache(QQuickItem* item);
};

} // namespace kit
