#pragma once

class QQuickItem;

namespace kit {

// Uniform scaling of a display object about its top-left corner.
class Scale {
public:
    static void applay(QQuickItem* item, double factor);
};

} // namespace kit
