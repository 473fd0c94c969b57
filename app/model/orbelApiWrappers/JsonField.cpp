/*
 * Reads members strictly by JSON type, so a missing member and one of the wrong type give the same
 * result.
 */
#include "JsonField.h"

#include <cmath>

namespace app {

int JsonField::integer(const QJsonObject& object, const QString& name, int absent) {
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return absent;
    const double d = value.toDouble();
    // 3.0 gives 3, while 3.5 and 3000000000 give absent. The range test must precede the cast,
    // which is undefined for values outside int.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2147483647.0)
        return absent;
    return static_cast<int>(d);
}

std::optional<QString> JsonField::text(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool JsonField::boolean(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    return value.isBool() && value.toBool();
}

} // namespace app
