#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace app {

// How the application's records read a member: an integer only from an
// integral JSON number, a text only from a JSON text, a boolean only from a
// JSON boolean; anything else gives the empty value.
struct JsonField {
    static int integer(const QJsonObject& object, const QString& name, int absent = 0);
    static std::optional<QString> text(const QJsonObject& object, const QString& name);
    static bool boolean(const QJsonObject& object, const QString& name);
};

} // namespace app
