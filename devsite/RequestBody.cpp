/*
 * Turns raw request bodies into an API call or a list of form fields, and refuses oversized or
 * malformed ones with nullopt. Form fields keep their order and repeats; field and to_json then
 * both let the first of a repeated name win.
 */
#include "RequestBody.h"

#include <QJsonDocument>
#include <QUrl>

namespace devsite {

std::optional<RequestBody::ApiCall> RequestBody::parse_api_call(const QByteArray& body, QString* error) {
    auto fail = [error](const char* why) -> std::optional<ApiCall> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (body.size() > MAX_BYTES)
        return fail("body too large");
    QJsonParseError parse_error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !doc.isObject())
        return fail("body is not a JSON object");
    const QJsonObject envelope = doc.object();
    const QJsonValue method = envelope.value(QLatin1String("method"));
    if (!method.isString() || method.toString().isEmpty() || method.toString().size() > MAX_METHOD_CHARS)
        return fail("method is not a text");
    const QJsonValue params = envelope.value(QLatin1String("params"));
    // Missing or null params pass and become an empty object below.
    if (!params.isUndefined() && !params.isNull() && !params.isObject())
        return fail("params is not an object");
    return ApiCall{method.toString(), params.toObject()};
}

std::optional<RequestBody::Fields> RequestBody::parse_form(const QByteArray& body) {
    if (body.size() > MAX_BYTES)
        return std::nullopt;
    Fields fields;
    // An empty body is a valid form without fields, unlike nullopt.
    if (body.isEmpty())
        return fields;
    const QList<QByteArray> pairs = body.split('&');
    // Empty pieces between ampersands count towards the limit too, though they are skipped later.
    if (pairs.size() > MAX_FORM_FIELDS)
        return std::nullopt;
    auto decode = [](QByteArray part) {
        // Plus signs go before percent decoding, so an encoded plus survives: "a+b%2Bc" becomes "a
        // b+c".
        part.replace('+', ' ');
        return QUrl::fromPercentEncoding(part);
    };
    for (const QByteArray& pair : pairs) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" splits: "x=1=2" gives x the value "1=2".
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            fields.append({decode(pair), QString()});
        else
            fields.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
    }
    return fields;
}

QString RequestBody::field(const Fields& fields, const QString& name) {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    // An absent name reads as a null string, just like a field sent without "=".
    return QString();
}

QJsonObject RequestBody::to_json(const Fields& fields) {
    QJsonObject o;
    for (const auto& [key, value] : fields) {
        // Without this test insert would overwrite: "a=1&a=2" must give "1".
        if (!o.contains(key))
            o.insert(key, value);
    }
    return o;
}

} // namespace devsite
