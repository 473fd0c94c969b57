#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace platform {

// JSON from outside: the presence rule every reader of replies shares, and a
// bounded parse.
class Json {
public:
    // Absent: missing, null, false, 0 (and NaN), the empty text.
    static bool is_present(const QJsonValue& value);
    // The parsed value, or undefined when the bytes are not JSON or exceed max_bytes.
    static QJsonValue parse(const QByteArray& bytes, qsizetype max_bytes = 1024 * 1024);

    // A member read strictly: an integer only from an integral JSON number in
    // range, a text only from a JSON text, a boolean only from a JSON boolean.
    static int integer(const QJsonObject& object, const QString& name, int absent = 0);
    static std::optional<QString> text(const QJsonObject& object, const QString& name);
    static bool boolean(const QJsonObject& object, const QString& name);
};

} // namespace platform
