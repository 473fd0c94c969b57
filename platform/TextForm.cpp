/*
 * Turns numbers, objects and variants into log text, as the non-template half of the header's of()
 * template, which picks one of these functions by static type. A variant that holds a number goes
 * on to of_number(), so a number reads the same whether it arrives plain or wrapped.
 */
#include "TextForm.h"

#include <QJsonArray>
#include <QJsonObject>

namespace platform::text_form {

QString of_number(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Below 1e15 a whole number fits qint64 and prints as plain digits, so 3.0 gives "3". The rest
    // gets 15 significant digits, which hides binary rounding: 0.1 + 0.2 gives "0.3".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

QString of_object(const QObject* object) {
    if (!object)
        return QStringLiteral("null");
    QString name = QString::fromLatin1(object->metaObject()->className());
    // Keeps what follows the last "::", so "platform::Timer" becomes "Timer".
    const int colons = name.lastIndexOf(QLatin1String("::"));
    if (colons >= 0)
        name = name.mid(colons + 2);
    return QStringLiteral("[object %1]").arg(name);
}

QString of_variant(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return of_number(value.toDouble());
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        break;
    }
    // The containers have returned above as one-line JSON; only here does the variant's own
    // conversion decide, with the type name as the last resort.
    if (value.canConvert<QString>())
        return value.toString();
    return QStringLiteral("[object %1]").arg(QString::fromLatin1(value.metaType().name()));
}

} // namespace platform::text_form
