#include "VideoDataProvider.h"

#include "IProviderObserver.h"

namespace app {

kit::DeferredPtr VideoDataProvider::init() {
    notify();
    return nullptr;
}

kit::DeferredPtr VideoDataProvider::save() {
    notify();
    return nullptr;
}

void VideoDataProvider::notify() {
    _state = DataProviderState::ACTUAL;
    // An observer may add another while being told; that one waits for the next change.
    const QList<IProviderObserver*> observers = _observers;
    for (IProviderObserver* observer : observers)
        observer->handle_change();
}

} // namespace app
