#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace devsite {

// The bodies the site's clients send: the API's JSON envelope (as a raw body,
// whatever the declared content type) and URL-encoded form fields.
class RequestBody {
public:
    static constexpr qsizetype MAX_BYTES = 64 * 1024;
    static constexpr qsizetype MAX_METHOD_CHARS = 128;
    static constexpr qsizetype MAX_FORM_FIELDS = 64;

    struct ApiCall {
        QString method;
        QJsonObject params;
    };
    using Fields = QList<QPair<QString, QString>>;

    // The call, or none with the reason when the body is not an envelope
    // {"method": text, "params": object, "id": any}. A missing params is empty.
    static std::optional<ApiCall> parse_api_call(const QByteArray& body, QString* error = nullptr);
    // Name=value pairs joined by '&', '+' for a space; none when over the caps.
    static std::optional<Fields> parse_form(const QByteArray& body);
    static QString field(const Fields& fields, const QString& name); // the first of that name, "" if none
    static QJsonObject to_json(const Fields& fields);                // the first of every name
};

} // namespace devsite
