/*
 * The constructor opens a pipe, sets a notifier on its read end and only then installs the
 * handlers, so that a signal's byte finds a reader on the event loop.
 */
#include "StopSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace devsite {

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    // The pipe is static and stays open after an object ends, so a later object reuses it. When it
    // cannot be made, no handler is installed.
    if (_pipe[0] < 0 && ::pipe2(_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        _pipe[0] = _pipe[1] = -1;
        return;
    }
    _notifier = new QSocketNotifier(_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        // The pipe is non-blocking: the loop ends once it is drained instead of stalling the event
        // loop.
        while (::read(_pipe[0], &number, 1) == 1)
            emit stop(number);
    });
    struct sigaction action {};
    action.sa_handler = &StopSignals::on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

StopSignals::~StopSignals() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

void StopSignals::on_signal(int signal_number) {
    const unsigned char number = static_cast<unsigned char>(signal_number);
    if (_pipe[1] >= 0) [[maybe_unused]]
        const auto written = ::write(_pipe[1], &number, 1);
}

} // namespace devsite
