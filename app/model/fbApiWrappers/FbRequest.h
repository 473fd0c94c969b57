#pragma once

#include "model/vkApiWrappers/vkRequest.h"

#include <QString>

namespace app {

// A Facebook address under construction; the same rules as vkRequest.
class FbRequest {
public:
    using Params = vkRequest::Params;

    explicit FbRequest(const QString& base, const Params& params = {}) : _base(base), _params(params) {}

    const QString& base() const { return _base; }
    const Params& params() const { return _params; }
    void set(const QString& name, const QString& value) { _params.insert(name, value); }
    QString to_string() const { return vkRequest::join(_base, _params); }

private:
    QString _base;
    Params _params;
};

} // namespace app
