#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace entitylib {

// How records read the members of a reply. Strict readers take a member only
// when it already has the field's type; converted readers turn whatever the
// member holds into the field's type. Missing members give the empty value.
class EntityField {
public:
    // An integral JSON number within 32 bits, else absent.
    static int strict_int(const QJsonObject& object, const QString& name, int absent = 0);
    static QString strict_text(const QJsonObject& object, const QString& name);
    // True only for the JSON value true.
    static bool strict_bool(const QJsonObject& object, const QString& name);

    // Numbers (cut to whole), numeric texts and booleans; anything else, or a
    // value beyond 32 bits, gives 0.
    static int converted_int(const QJsonObject& object, const QString& name);
    // Texts as they are, numbers and booleans in their JSON form, containers
    // as compact JSON; null and missing give none.
    static std::optional<QString> converted_text(const QJsonObject& object, const QString& name);
    // The truth of the value: missing, null, false, 0, NaN and "" are false.
    static bool converted_bool(const QJsonObject& object, const QString& name);
};

} // namespace entitylib
