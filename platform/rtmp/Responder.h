#pragma once

#include "platform/rtmp/Amf0Value.h"

#include <functional>

namespace platform::rtmp {

// What to do with the answer to a remote call: the result of _result, or the
// info object of _error. Either may be empty.
class Responder {
public:
    using Callback = std::function<void(const Amf0Value&)>;

    explicit Responder(Callback result = {}, Callback status = {})
        : _result(std::move(result)), _status(std::move(status)) {}

    void result(const Amf0Value& value) const {
        if (_result)
            _result(value);
    }
    void status(const Amf0Value& info) const {
        if (_status)
            _status(info);
    }

private:
    Callback _result;
    Callback _status;
};

} // namespace platform::rtmp
