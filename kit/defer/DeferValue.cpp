/*
 * Sets the rules by which the deferred pipeline judges values: how a caught exception becomes an
 * error object, which values count as present, and how a value reads in the log. DeferredObject
 * keeps calling success functions while is_present holds for the success value, and turns to the
 * error functions once is_error recognises a DeferError. An error left with no pair to take it is
 * logged through json_text, which first converts it with to_json. No state is kept here.
 */
#include "DeferValue.h"

#include "DeferredObject.h"
#include "platform/IllegalOperationError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>

namespace kit {

// Rethrowing is how the type behind the pointer is found, so the pointer must not be null. The
// first matching handler wins, which is why the specific types stand before std::exception: a
// thrown DeferError keeps its own name and message.
DeferError error_from_exception(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const DeferError& e) {
        return e;
    } catch (const platform::IllegalOperationError& e) {
        return {QStringLiteral("IllegalOperationError"), e.message()};
    } catch (const std::exception& e) {
        return {QStringLiteral("Error"), QString::fromUtf8(e.what())};
    } catch (...) {
        return {QStringLiteral("Error"), QStringLiteral("unknown error")};
    }
}

bool is_present(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Negative numbers stay present: -1 wraps to a large unsigned value, not to zero.
        return value.toULongLong() != 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN differs from 0.0, so without its own test it would count as present.
        return d != 0.0 && !std::isnan(d);
    }
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QJsonValue: {
        // Values parsed from JSON follow the same rule as their contents.
        const QJsonValue json = value.value<QJsonValue>();
        // JSON 0 or "" unwraps to a plain number or text and is absent, while an empty JSON array
        // unwraps to a list and is present.
        return !json.isNull() && !json.isUndefined() && is_present(json.toVariant());
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<DeferredPtr>())
        return value.value<DeferredPtr>() != nullptr;
    // Shared-pointer records say through their bool converter whether they are null.
    if (value.typeId() >= QMetaType::User
        && QMetaType::hasRegisteredConverterFunction(value.metaType(), QMetaType::fromType<bool>()))
        return value.toBool();
    // Empty lists and maps end here too, as do records without a bool converter.
    return true;
}

bool is_error(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<DeferError>();
}

namespace {

QJsonValue to_json(const QVariant& value) {
    // Comes before the type switch because DeferError is a user type: further down, its texts
    // would depend on a registered converter or be lost as {}.
    if (is_error(value)) {
        const auto e = value.value<DeferError>();
        return QJsonObject{{QStringLiteral("message"), e.message}, {QStringLiteral("name"), e.name}};
    }
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        // Recursive, so that errors and records inside containers keep their text.
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), to_json(it.value()));
        return object;
    }
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            object.insert(it.key(), to_json(it.value()));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(to_json(item));
        return array;
    }
    default:
        break;
    }
    if (!value.isValid())
        return QJsonValue::Null;
    if (value.typeId() < QMetaType::User)
        return QJsonValue::fromVariant(value);
    // Asked first because value<QJsonValue>() without a converter would yield null instead of the
    // empty object below.
    if (QMetaType::hasRegisteredConverterFunction(value.metaType(), QMetaType::fromType<QJsonValue>()))
        return value.value<QJsonValue>();
    return QJsonObject{};
}

} // namespace

QString json_text(const QVariant& value) {
    const QJsonValue json = to_json(value);
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    // A document holds only containers: write the scalar inside one and take the brackets off.
    const QByteArray text = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    // The number 7 is written as [7] and comes back as 7; a text keeps its quotes.
    return QString::fromUtf8(text.sliced(1, text.size() - 2));
}

} // namespace kit
