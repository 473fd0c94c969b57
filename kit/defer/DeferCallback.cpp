/*
 * Builds a callback pair by moving both functions into it.
 */
#include "DeferCallback.h"

namespace kit {

DeferCallback::DeferCallback(Fn success, Fn error)
    : _success(std::move(success)), _error(std::move(error)) {}

} // namespace kit
