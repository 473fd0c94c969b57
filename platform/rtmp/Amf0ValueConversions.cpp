// Amf0Value: conversions, comparison and the present-check.
#include "Amf0Value.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::rtmp {

namespace {
// A date's milliseconds, within the range that a date can stand for (100
// million days either side of the epoch); a peer may send any double.
std::optional<qint64> calendar_ms(double number) {
    // This is 100,000,000 days of 86,400,000 ms each. The isfinite test has to stay beside the
    // limit: a NaN compares false with it and would reach the cast, which is undefined for a value
    // that qint64 cannot hold.
    constexpr double LIMIT_MS = 8.64e15;
    if (!std::isfinite(number) || std::fabs(number) > LIMIT_MS)
        return std::nullopt;
    // The cast drops the fraction towards zero: 1.9 gives 1 and -1.9 gives -1.
    return static_cast<qint64>(number);
}
} // namespace

// Text is trimmed and must then parse as a whole: " 42 " gives 42, blank text gives 0 and "12px"
// gives NaN. A date gives its raw milliseconds with no range check. Types without a case here,
// such as undefined and the containers, give NaN, so callers have to expect it.
double Amf0Value::to_number() const {
    switch (_type) {
    case Amf0Type::NUMBER:
    case Amf0Type::DATE:
        return _u.number;
    case Amf0Type::BOOLEAN:
        return _u.boolean ? 1.0 : 0.0;
    case Amf0Type::NULL_VALUE:
        return 0.0;
    case Amf0Type::STRING:
    case Amf0Type::LONG_STRING:
    case Amf0Type::XML_DOCUMENT: {
        const QString t = text().trimmed();
        if (t.isEmpty())
            return 0.0;
        bool ok = false;
        const double d = t.toDouble(&ok);
        return ok ? d : std::nan("");
    }
    default:
        return std::nan("");
    }
}

QString Amf0Value::to_text() const {
    switch (_type) {
    case Amf0Type::UNDEFINED:
        return QStringLiteral("undefined");
    case Amf0Type::NULL_VALUE:
        return QStringLiteral("null");
    case Amf0Type::BOOLEAN:
        return _u.boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Amf0Type::NUMBER:
        if (std::isnan(_u.number))
            return QStringLiteral("NaN");
        if (std::isinf(_u.number))
            return _u.number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        // Uses the fewest digits that read back as the same double, so 0.1 stays "0.1". NaN and
        // the infinities are handled first because Qt would spell them "nan" and "inf".
        return QString::number(_u.number, 'g', QLocale::FloatingPointShortest);
    case Amf0Type::STRING:
    case Amf0Type::LONG_STRING:
    case Amf0Type::XML_DOCUMENT:
        return text();
    // The text is in UTC and the timezone field is not applied to it.
    case Amf0Type::DATE: {
        const std::optional<qint64> ms = calendar_ms(_u.number);
        return ms ? QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toString(Qt::ISODateWithMs)
                  : QStringLiteral("Invalid Date");
    }
    // Null and undefined items become empty text, so [1, null, 2] gives "1,,2". Nested arrays use
    // the same comma, so [1, [2, 3]] gives "1,2,3", just as the flat array does.
    case Amf0Type::STRICT_ARRAY: {
        QStringList parts;
        for (const Amf0Value& item : items())
            parts << (item.is_null() || item.is_undefined() ? QString() : item.to_text());
        return parts.join(QLatin1Char(','));
    }
    default:
        return QStringLiteral("[object Object]");
    }
}

QVariant Amf0Value::to_variant() const {
    switch (_type) {
    case Amf0Type::NUMBER:
        return _u.number;
    case Amf0Type::BOOLEAN:
        return _u.boolean;
    case Amf0Type::STRING:
    case Amf0Type::LONG_STRING:
    case Amf0Type::XML_DOCUMENT:
        return text();
    // A date out of range still gives a variant that holds a QDateTime, but an invalid one.
    case Amf0Type::DATE: {
        const std::optional<qint64> ms = calendar_ms(_u.number);
        return ms ? QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC) : QDateTime();
    }
    case Amf0Type::OBJECT:
    case Amf0Type::ECMA_ARRAY:
    case Amf0Type::TYPED_OBJECT: {
        // QVariantMap sorts by key and insert() replaces, so member order is lost and the last of
        // several members with one name wins. A typed object's class name is not carried over.
        QVariantMap map;
        for (const Amf0Member& m : members())
            map.insert(m.name.text(), m.value.to_variant());
        return map;
    }
    case Amf0Type::STRICT_ARRAY: {
        QVariantList list;
        for (const Amf0Value& item : items())
            list.append(item.to_variant());
        return list;
    }
    default:
        return QVariant();
    }
}

// Keeps apart what to_text() merges: the kinds of text get different prefixes, and members appear
// in list order, duplicates included. Quotes inside text are not escaped, so the result cannot be
// parsed back reliably.
QString Amf0Value::to_debug_string() const {
    auto members_text = [this] {
        QStringList parts;
        for (const Amf0Member& m : members())
            parts << m.name.text() + QLatin1Char(':') + m.value.to_debug_string();
        return parts.join(QLatin1Char(','));
    };
    switch (_type) {
    case Amf0Type::STRING:
        return QLatin1Char('"') + text() + QLatin1Char('"');
    case Amf0Type::LONG_STRING:
        return QStringLiteral("long\"") + text() + QLatin1Char('"');
    case Amf0Type::XML_DOCUMENT:
        return QStringLiteral("xml\"") + text() + QLatin1Char('"');
    case Amf0Type::DATE:
        // Prints the raw number, so a date out of range stays visible; 17 significant digits are
        // enough to tell any two doubles apart.
        return QStringLiteral("date(%1,%2)").arg(_u.number, 0, 'g', 17).arg(_timezone_min);
    case Amf0Type::OBJECT:
        return QLatin1Char('{') + members_text() + QLatin1Char('}');
    case Amf0Type::ECMA_ARRAY:
        return QStringLiteral("ecma{") + members_text() + QLatin1Char('}');
    case Amf0Type::TYPED_OBJECT:
        return QString::fromUtf8(class_name().data(), static_cast<qsizetype>(class_name().size())) +
               QLatin1Char('{') + members_text() + QLatin1Char('}');
    case Amf0Type::STRICT_ARRAY: {
        QStringList parts;
        for (const Amf0Value& item : items())
            parts << item.to_debug_string();
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    default:
        return to_text();
    }
}

// The types must match first, so the same text as STRING and as LONG_STRING is unequal. Two NaNs
// count as equal, unlike in plain double comparison, so a number or date that holds NaN still
// equals itself.
bool Amf0Value::operator==(const Amf0Value& o) const {
    if (_type != o._type)
        return false;
    switch (_type) {
    case Amf0Type::UNDEFINED:
    case Amf0Type::NULL_VALUE:
        return true;
    case Amf0Type::BOOLEAN:
        return _u.boolean == o._u.boolean;
    case Amf0Type::NUMBER:
        return _u.number == o._u.number || (std::isnan(_u.number) && std::isnan(o._u.number));
    case Amf0Type::DATE:
        return (_u.number == o._u.number || (std::isnan(_u.number) && std::isnan(o._u.number))) &&
               _timezone_min == o._timezone_min;
    case Amf0Type::STRING:
    case Amf0Type::LONG_STRING:
    case Amf0Type::XML_DOCUMENT:
        return utf8() == o.utf8();
    case Amf0Type::OBJECT:
    case Amf0Type::ECMA_ARRAY:
    case Amf0Type::TYPED_OBJECT:
        // Order counts: {a:1,b:2} differs from {b:2,a:1}.
        return class_name() == o.class_name() && std::ranges::equal(members(), o.members());
    case Amf0Type::STRICT_ARRAY:
        return std::ranges::equal(items(), o.items());
    }
    return false;
}

// Text is judged by length alone, so "0" and " " are present although to_number() turns both into
// 0. Dates, objects and arrays are present even when they hold NaN or nothing.
bool is_present(const Amf0Value& value) {
    switch (value.type()) {
    case Amf0Type::UNDEFINED:
    case Amf0Type::NULL_VALUE:
        return false;
    case Amf0Type::BOOLEAN:
        return value.boolean_value();
    case Amf0Type::NUMBER: {
        const double n = value.number_value();
        return n != 0.0 && !std::isnan(n);
    }
    case Amf0Type::STRING:
    case Amf0Type::LONG_STRING:
    case Amf0Type::XML_DOCUMENT:
        return !value.utf8().empty();
    default:
        return true;
    }
}

} // namespace platform::rtmp
