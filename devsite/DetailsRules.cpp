/*
 * Checks the details a request gives for a broadcast in two steps. read turns JSON members into
 * Details, where an empty optional means the member was absent and -1 marks an unusable number;
 * refusals then lists the messages for what breaks the rules. whole_number also serves the public
 * list, which passes it query strings.
 */
#include "DetailsRules.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

namespace devsite {

const QString DetailsRules::SHORT_TITLE = QStringLiteral("Поле 'title' меньше 2 символов");
const QString DetailsRules::LONG_TITLE = QStringLiteral("Поле 'title' больше 100 символов");
const QString DetailsRules::WRONG_TITLE =
    QStringLiteral("Поле 'title' не соответствует регулярному выражению");
const QString DetailsRules::LONG_DESCRIPTION = QStringLiteral("Поле 'description' больше 300 символов");
const QString DetailsRules::WRONG_VISIBLE = QStringLiteral("Поле 'visible' должно быть 0 или 1");

namespace {

// Counts a surrogate pair as one character by skipping its first half: "a" followed by an emoji
// has size 3 but counts 2. A lone surrogate counts as one.
qsizetype characters(const QString& s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!(s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()))
            ++n;
    }
    return n;
}

std::optional<QString> text_member(const QJsonObject& params, const char* key) {
    const QJsonValue v = params.value(QLatin1String(key));
    if (v.isUndefined())
        return std::nullopt;
    // null counts as given but empty, so a null title is refused as too short rather than ignored.
    if (v.isNull())
        return QString();
    if (v.isString())
        return v.toString();
    // A number or an object is not a title: a character no title may hold stands for it.
    return QStringLiteral("\x01");
}

} // namespace

std::optional<qint64> DetailsRules::whole_number(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Below 9e15 a double holds each whole number exactly, as the limit for that is 2^53,
        // about 9.007e15.
        if (std::floor(d) == d && std::fabs(d) < 9e15)
            return qint64(d);
        return std::nullopt;
    }
    if (value.isString()) {
        const QString s = value.toString();
        // Fifteen digits fit in a qint64, so toLongLong cannot overflow. Signs are refused in
        // strings, though a JSON number may be negative; "007" gives 7.
        if (s.isEmpty() || s.size() > 15)
            return std::nullopt;
        for (const QChar c : s) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        return s.toLongLong();
    }
    return std::nullopt;
}

DetailsRules::Details DetailsRules::read(const QJsonObject& params) {
    Details d;
    d.title = text_member(params, "title");
    d.description = text_member(params, "description");
    if (params.contains(QLatin1String("visible"))) {
        const auto v = whole_number(params.value(QLatin1String("visible")));
        d.visible = v && (*v == 0 || *v == 1) ? int(*v) : -1;
    }
    if (params.contains(QLatin1String("rubricId"))) {
        const auto v = whole_number(params.value(QLatin1String("rubricId")));
        // -1 marks an id that was given but is out of range or not a whole number. refusals does
        // not look at rubric_id, so the caller has to.
        d.rubric_id = v && *v > 0 && *v <= (1 << 30) ? int(*v) : -1;
    }
    return d;
}

QStringList DetailsRules::refusals(const Details& details) {
    // Letters and digits of any script, spaces and the punctuation of an ordinary sentence.
    static const QRegularExpression title_chars(
        QStringLiteral("^[\\p{L}\\p{N} .,:;!?()\"'«»№#%&+/@_*\\x{2013}\\x{2014}-]*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    if (details.title) {
        // The length ignores surrounding spaces, but the character check below sees the title as
        // sent. Since that pattern also accepts an empty text, an empty title gets only
        // SHORT_TITLE.
        const qsizetype n = characters(details.title->trimmed());
        if (n < MIN_TITLE)
            out << SHORT_TITLE;
        else if (n > MAX_TITLE)
            out << LONG_TITLE;
        if (!title_chars.match(*details.title).hasMatch())
            out << WRONG_TITLE;
    }
    if (details.description && characters(*details.description) > MAX_DESCRIPTION)
        out << LONG_DESCRIPTION;
    if (details.visible && *details.visible < 0)
        out << WRONG_VISIBLE;
    return out;
}

} // namespace devsite
