#pragma once

#include <QVariant>
#include <functional>

namespace kit {

// One pair registered with DeferredObject::when, fixed when built. Either
// function may be empty; a function "returns nothing" by returning QVariant().
class DeferCallback {
public:
    using Fn = std::function<QVariant(const QVariant&)>;

    explicit DeferCallback(Fn success = {}, Fn error = {});

    const Fn& success() const { return _success; }
    const Fn& error() const { return _error; }

private:
    Fn _success;
    Fn _error;
};

} // namespace kit
