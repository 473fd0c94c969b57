/*
 * Joins pairs as name=value with "&" between, so (a, "x y") and (b, "") become a=x%20y&b= and no
 * fields give an empty body.
 */
#include "FormData.h"

#include <QUrl>

namespace platform {

QByteArray FormData::encode(const Fields& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

} // namespace platform
