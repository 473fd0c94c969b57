#pragma once

#include "DataProviderState.h"
#include "IDataProvider.h"

#include <QList>
#include <optional>

namespace app {

// What the broadcast screen and its chat panel share: whether the broadcast
// runs and whether the chat panel is open. Writers set the fields, then save().
class VideoDataProvider : public IDataProvider {
public:
    bool is_playing = false;
    bool chat_opened = false;

    const QString& state() const override { return _state; }
    // Both mark the data actual and tell every observer, in the order added.
    kit::DeferredPtr init() override;
    kit::DeferredPtr save() override;
    bool edit() override { return false; }
    void clean() override {}
    // The same observer added twice is told twice.
    void add_observer(IProviderObserver* observer) override { _observers.append(observer); }
    // An observer that goes away is told nothing more.
    void remove_observer(IProviderObserver* observer) { _observers.removeAll(observer); }
    std::optional<QString> field_name() const { return std::nullopt; }

private:
    void notify();

    QString _state = DataProviderState::CLEAN;
    QList<IProviderObserver*> _observers;
};

} // namespace app
