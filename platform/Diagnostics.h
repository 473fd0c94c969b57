#pragma once

#include <QStringList>
#include <functional>

namespace platform {

// Where the lower layers send diagnostic lines. The application installs its
// log as the sink at start-up; without one the lines go to the debug output.
class Diagnostics {
public:
    using Sink = std::function<void(const QStringList& values)>;

    static void set_sink(Sink sink);
    static bool has_sink();
    // One diagnostic line made of these values, already in text form.
    static void write(const QStringList& values);
};

} // namespace platform
