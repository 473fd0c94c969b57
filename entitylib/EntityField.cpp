/*
 * Reads single members of a JSON object into plain C++ values. The strict readers leave the type
 * check to platform::Json, while the converted ones switch on the JSON type and convert case by
 * case. Number conversion goes through whole(), which yields an int only when the cut value fits,
 * so callers choose their own fallback.
 */
#include "EntityField.h"

#include "platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace entitylib {

namespace {

constexpr double INT_MIN_D = -2147483648.0;
constexpr double INT_MAX_D = 2147483647.0;

std::optional<int> whole(double d) {
    // NaN would pass both range comparisons below, as each is false for it, and casting it to int
    // is undefined.
    if (!std::isfinite(d))
        return std::nullopt;
    // Cuts toward zero before the range test: 2.9 gives 2, -2.9 gives -2, and 2147483647.5 still
    // fits.
    const double cut = std::trunc(d);
    if (cut < INT_MIN_D || cut > INT_MAX_D)
        return std::nullopt;
    return static_cast<int>(cut);
}

} // namespace

int EntityField::strict_int(const QJsonObject& object, const QString& name, int absent) {
    return platform::Json::integer(object, name, absent);
}

QString EntityField::strict_text(const QJsonObject& object, const QString& name) {
    return platform::Json::text(object, name).value_or(QString());
}

bool EntityField::strict_bool(const QJsonObject& object, const QString& name) {
    return platform::Json::boolean(object, name);
}

int EntityField::converted_int(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    switch (value.type()) {
    case QJsonValue::Double:
        return whole(value.toDouble()).value_or(0);
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::String: {
        bool ok = false;
        const double d = value.toString().toDouble(&ok);
        // The text "12.7" gives 12 and "1e3" gives 1000; "abc", the empty text and "3000000000"
        // give 0.
        return ok ? whole(d).value_or(0) : 0;
    }
    default:
        return 0;
    }
}

std::optional<QString> EntityField::converted_text(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const std::optional<int> n = whole(d);
        // 5.0 equals its cut value and prints as "5"; 5.5 does not and takes the 17-digit form,
        // which is enough to restore any double.
        return n && *n == d ? QString::number(*n) : QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return std::nullopt;
    }
}

bool EntityField::converted_bool(const QJsonObject& object, const QString& name) {
    return platform::Json::is_present(object.value(name));
}

} // namespace entitylib
