#pragma once

#include <QString>

namespace app {

// Formats of time the screens show.
class TimeUtils {
public:
    // Hours, minutes and seconds, each at least two digits, joined by the
    // separator: 3661 gives "01:01:01", 360000 gives "100:00:00".
    static QString hhmmss_from_sec(long long seconds, const QString& separator = QStringLiteral(":"));
};

} // namespace app
