#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace platform {

// JSON from outside: the presence rule every reader of replies shares, and a
// bounded parse.
class Json {
public:
    // Absent: missing, null, false, 0 (and NaN), the empty text.
    static bool is_present(const QJsonValue& value);
    // The parsed value, or undefined when the bytes are not JSON or exceed max_bytes.
    static QJsonValue parse(const QByteArray& bytes, qsizetype max_bytes = 1024 * 1024);
};

} // namespace platform
