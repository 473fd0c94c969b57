/*
 * Collects diagnostic lines in one process-wide string: write_texts() appends a stamped line and
 * echoes the values to Qt's debug output, and install() routes the platform layer's diagnostics to
 * the same place.
 */
#include "Log.h"

#include "platform/Clock.h"
#include "platform/Diagnostics.h"

#include <QDebug>
#include <QLocale>

namespace app {

namespace {
QString& log_text() {
    static QString text;
    return text;
}
} // namespace

QString Log::time_stamp(const QDateTime& utc) {
    // English three-letter weekday and month, day without a leading zero.
    return QLocale::c().toString(utc.toUTC(), QStringLiteral("ddd MMM d hh:mm:ss yyyy")) +
           QStringLiteral(" UTC");
}

void Log::write_texts(const QStringList& values) {
    const QString joined = values.join(QStringLiteral(", "));
    qDebug().noquote() << joined;
    QString& text = log_text();
    text += QLatin1Char('[') + time_stamp(platform::Clock::now()) + QStringLiteral("]: ") + joined +
            QLatin1Char('\n');
    // The line just added goes too, so text() can be empty right after a write.
    if (text.size() > MAX_LEN)
        text.clear();
}

const QString& Log::text() {
    return log_text();
}

void Log::install() {
    platform::Diagnostics::set_sink([](const QStringList& values) { write_texts(values); });
}

void Log::clear_for_tests() {
    log_text().clear();
}

} // namespace app
