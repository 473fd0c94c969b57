#pragma once

#include "platform/TextForm.h"

#include <QString>
#include <QStringList>

namespace app {

// The in-memory diagnostic log that the log overlay shows. Each line is
// time-stamped in UTC; once the text passes MAX_LEN characters it is emptied
// whole and starts again.
class Log {
public:
    static constexpr int MAX_LEN = 10000;

    template <class... Ts> static void write(const Ts&... values) {
        write_texts(QStringList{platform::text_form::of(values)...});
    }
    static void write_texts(const QStringList& values);
    static const QString& text();

    // The time stamp of a line, such as "Wed Dec 23 08:05:09 2026 UTC".
    static QString time_stamp(const QDateTime& utc);

    // Makes this log the sink of the lower layers' diagnostics.
    static void install();
    static void clear_for_tests();
};

} // namespace app
