/*
 * Reads JSON so that bad input gives a fallback value: undefined from parse, and the given
 * default, nullopt or false from the member readers. Those readers answer alike for a missing
 * member and one of the wrong type.
 */
#include "Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace platform {

bool Json::is_present(const QJsonValue& value) {
    // An empty array or object counts as present, and so does the text "0".
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        return d != 0 && !std::isnan(d);
    }
    case QJsonValue::String:
        return !value.toString().isEmpty();
    default:
        return true;
    }
}

QJsonValue Json::parse(const QByteArray& bytes, qsizetype max_bytes) {
    if (bytes.size() > max_bytes)
        return QJsonValue(QJsonValue::Undefined);
    // QJsonDocument takes only arrays and objects; wrapping lets a bare value through.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("]"), &error);
    // The size test rejects what only the added brackets make valid: empty input becomes an array
    // with no element, and 1,2 becomes an array of two.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().first();
}

int Json::integer(const QJsonObject& object, const QString& name, int absent) {
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return absent;
    const double d = value.toDouble();
    // The range is tested before the cast, since converting a double that int cannot hold is
    // undefined. 3.0 gives 3, while 3.5 and 3000000000 give absent.
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return absent;
    return static_cast<int>(d);
}

std::optional<QString> Json::text(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool Json::boolean(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    return value.isBool() && value.toBool();
}

} // namespace platform
