#pragma once

class QQuickItem;

namespace app {

// A screen or overlay controller.
class IController {
public:
    virtual ~IController() = default;
    // The screen is being shown: refresh it from the models.
    virtual void activate() = 0;
    // The screen has just been hidden and taken off the root view.
    virtual void deactivate() = 0;
    // The screen's view; it exists before activate() is first called by the shell.
    virtual QQuickItem* view() const = 0;
    // The layout has changed and the view has just been resized.
    virtual void handle_rotation() = 0;
};

} // namespace app
