/*
 * Joins a base address and its parameters into one query string, leaving the encoding of values to
 * the caller.
 */
#include "vkRequest.h"

#include <QUrl>

namespace app {

vkRequest::vkRequest(const QString& base, const Params& params) : _base(base), _params(params) {}

QString vkRequest::to_string() const {
    return join(_base, _params);
}

QString vkRequest::join(const QString& base, const Params& params) {
    // Without parameters no "?" is added; a single a=1 turns the base into base plus "?a=1".
    if (params.isEmpty())
        return base;
    QString out = base + QLatin1Char('?');
    bool first = true;
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (!first)
            out += QLatin1Char('&');
        first = false;
        out += it.key() + QLatin1Char('=') + it.value();
    }
    return out;
}

// Turns "&" into %26 and a space into %20, so that a value cannot break up the query.
QString vkRequest::encode_uri_component(const QString& text) {
    // toPercentEncoding keeps the letters, digits and - . _ ~ already.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

} // namespace app
