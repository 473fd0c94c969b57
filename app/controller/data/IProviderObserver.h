#pragma once

namespace app {

// Told when a provider's data has changed.
class IProviderObserver {
public:
    virtual ~IProviderObserver() = default;
    virtual void handle_change() = 0;
};

} // namespace app
