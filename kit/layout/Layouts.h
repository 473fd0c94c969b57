#pragma once

#include <QString>

namespace kit {

// The two layout names.
struct Layouts {
    static inline const QString BOOK = QStringLiteral("book");    // portrait: not wider than high
    static inline const QString ALBUM = QStringLiteral("album");  // landscape: wider than high
};

} // namespace kit
