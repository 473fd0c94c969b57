#pragma once

#include "Event.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cmath>
#include <concepts>
#include <memory>
#include <type_traits>

namespace platform {

// The text form of a value written to the diagnostic log: texts as they are,
// numbers in their shortest form, booleans as true and false, events in their
// standard form, and anything else as "[object ClassName]".
namespace text_form {

QString of_number(double value);
QString of_object(const QObject* object);
QString of_variant(const QVariant& value);

template <class T> struct has_to_string {
    static constexpr bool value = requires(const T& t) {
        { t.toString() } -> std::convertible_to<QString>;
    };
};

template <class T> QString of(const T& value) {
    using V = std::decay_t<T>;
    if constexpr (std::is_same_v<V, QString>)
        return value;
    else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>)
        return QString::fromUtf8(value);
    else if constexpr (std::is_same_v<V, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_arithmetic_v<V>)
        return of_number(static_cast<double>(value));
    else if constexpr (std::is_same_v<V, QVariant>)
        return of_variant(value);
    else if constexpr (std::is_same_v<V, QJsonValue>)
        return of_variant(value.toVariant());
    else if constexpr (std::is_same_v<V, std::nullptr_t>)
        return QStringLiteral("null");
    else if constexpr (std::is_pointer_v<V>) {
        if (!value)
            return QStringLiteral("null");
        return of(*value);
    } else if constexpr (requires { typename V::element_type; value.get(); }) {
        if (!value)
            return QStringLiteral("null");
        return of(*value);
    } else if constexpr (has_to_string<V>::value)
        return value.toString();
    else if constexpr (std::is_base_of_v<QObject, V>)
        return of_object(&value);
    else
        return QStringLiteral("[object Object]");
}

template <std::size_t N> QString of(const char (&value)[N]) {
    return QString::fromUtf8(value);
}

} // namespace text_form

} // namespace platform
