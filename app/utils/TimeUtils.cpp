/*
 * Splits a count of seconds by integer division and pads each part with zeros.
 */
#include "TimeUtils.h"

namespace app {

namespace {
QString two_digits(long long value) {
    QString text = QString::number(value);
    while (text.size() < 2)
        text.prepend(QLatin1Char('0'));
    return text;
}
} // namespace

QString TimeUtils::hhmmss_from_sec(long long seconds, const QString& separator) {
    const long long hours = seconds / 3600;
    // For 7325 seconds, hours is 2, minutes is 122 - 120 = 2 and rest is 5.
    const long long minutes = seconds / 60 - 60 * hours;
    const long long rest = seconds - 60 * minutes - 3600 * hours;
    return two_digits(hours) + separator + two_digits(minutes) + separator + two_digits(rest);
}

} // namespace app
