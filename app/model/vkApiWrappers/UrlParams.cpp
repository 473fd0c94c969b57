/*
 * Cuts the parameter text out of an address and splits it into names and optional values, in one
 * pass made by the constructor.
 */
#include "UrlParams.h"

#include "Log.h"

namespace app {

namespace {
// Of an address too long to read, the log keeps what stands before its
// parameters, which may carry a token.
QString shown_part(const std::optional<QString>& address) {
    if (!address)
        return QStringLiteral("null");
    // Whichever of the two marks comes first ends the shown part: "page?x=1#t" is logged as
    // "page".
    qsizetype end = address->size();
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = address->indexOf(c);
        if (at >= 0)
            end = qMin(end, at);
    }
    return address->left(qMin(end, qsizetype(256)));
}
} // namespace

UrlParams::UrlParams(const std::optional<QString>& address) {
    if (!address || address->size() > MAX_ADDRESS) {
        Log::write(QStringLiteral("UrlParams:: error when parsing ") + shown_part(address));
        return;
    }
    const QString& a = *address;
    const QChar delimiter = a.contains(QLatin1Char('#')) ? QLatin1Char('#') : QLatin1Char('?');
    const qsizetype start = a.indexOf(delimiter);
    if (start < 0)
        return;
    // A second delimiter ends the text: "p#a=1#b=2" has start 1 and end 5, which leaves "a=1".
    qsizetype end = a.indexOf(delimiter, start + 1);
    if (end < 0)
        end = a.size();
    const QStringView text = QStringView(a).mid(start + 1, end - start - 1);
    if (text.isEmpty())
        return;
    for (const QStringView piece : text.split(QLatin1Char('&'))) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? piece : piece.left(eq)).toString();
        // At the limit a new name is skipped, but a name already held can still take a later
        // value.
        if (!_members.contains(name) && _members.size() >= MAX_PARAMS)
            continue;
        // A bare name also replaces an earlier value: after "a=1&a", a is present with no value.
        if (eq < 0) {
            _members.insert(name, std::nullopt);
            continue;
        }
        const qsizetype second = piece.indexOf(QLatin1Char('='), eq + 1);
        const QStringView value = second < 0 ? piece.mid(eq + 1) : piece.mid(eq + 1, second - eq - 1);
        _members.insert(name, value.toString());
    }
}

} // namespace app
