#pragma once

#include "DataProviderState.h"
#include "IDataProvider.h"

#include <optional>

namespace app {

// A provider of a screen that keeps its data elsewhere: it loads, saves and
// edits nothing and stays clean.
class PlaceholderDataProvider : public IDataProvider {
public:
    const QString& state() const override { return DataProviderState::CLEAN; }
    kit::DeferredPtr init() override { return nullptr; }
    bool edit() override { return false; }
    kit::DeferredPtr save() override { return nullptr; }
    void clean() override {}
    void add_observer(IProviderObserver*) override {}
    // Never set.
    std::optional<QString> field_name() const { return std::nullopt; }
};

} // namespace app
