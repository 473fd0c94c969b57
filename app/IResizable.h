#pragma once

#include <QString>

namespace app {

// A view that lays itself out in pixels for a stage of this size and layout.
class IResizable {
public:
    virtual ~IResizable() = default;
    virtual void resize(double width, double height, const QString& layout) = 0;
};

} // namespace app
