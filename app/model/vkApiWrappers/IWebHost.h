#pragma once

namespace platform {
class WebPage;
}

namespace app {

// A browser screen as the clients see it: its web view while the screen is
// active, none otherwise.
class IWebHost {
public:
    virtual ~IWebHost() = default;
    virtual platform::WebPage* loader() const = 0;
};

} // namespace app
