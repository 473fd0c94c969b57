#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace devsite {

// The site's rules for a broadcast's details, with the texts it refuses them in.
class DetailsRules {
public:
    static constexpr int MIN_TITLE = 2;
    static constexpr int MAX_TITLE = 100;
    static constexpr int MAX_DESCRIPTION = 300;

    static const QString SHORT_TITLE;
    static const QString LONG_TITLE;
    static const QString WRONG_TITLE;
    static const QString LONG_DESCRIPTION;
    static const QString WRONG_VISIBLE;

    struct Details {
        std::optional<QString> title;
        std::optional<QString> description;
        std::optional<int> visible;   // -1 when given but not 0 or 1
        std::optional<int> rubric_id; // -1 when given but not a whole number
    };

    // The members present in params; null texts read as empty.
    static Details read(const QJsonObject& params);
    // Every refusal, in the order the site checks them; empty when all may be taken.
    static QStringList refusals(const Details& details);
    // A whole number, as a JSON number or a text of digits.
    static std::optional<qint64> whole_number(const QJsonValue& value);
};

} // namespace devsite
