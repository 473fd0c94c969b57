/*
 * Passes each diagnostic line to one process-wide sink, or to the debug output while none is set.
 */
#include "Diagnostics.h"

#include <QDebug>

namespace platform {

namespace {
Diagnostics::Sink& sink() {
    // Built on first use, so it is ready whenever the first call comes.
    static Diagnostics::Sink s;
    return s;
}
} // namespace

void Diagnostics::set_sink(Sink s) {
    sink() = std::move(s);
}

bool Diagnostics::has_sink() {
    return static_cast<bool>(sink());
}

void Diagnostics::write(const QStringList& values) {
    if (sink())
        sink()(values);
    else
        qDebug().noquote() << values.join(QStringLiteral(", "));
}

} // namespace platform
