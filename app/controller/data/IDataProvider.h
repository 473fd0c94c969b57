#pragma once

#include "kit/defer/DeferredObject.h"

#include <QString>

namespace app {

class IProviderObserver;

// A screen's data: a state, and operations to load, edit, save and forget it.
class IDataProvider {
public:
    virtual ~IDataProvider() = default;
    virtual const QString& state() const = 0;
    // A deferred result, or none when there is nothing to wait for.
    virtual kit::DeferredPtr init() = 0;
    virtual bool edit() = 0;
    virtual kit::DeferredPtr save() = 0;
    virtual void clean() = 0;
    virtual void add_observer(IProviderObserver* observer) = 0;
};

} // namespace app
