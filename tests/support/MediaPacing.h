#pragma once

#include "platform/VirtualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace testsupport {

// Lets capture run on virtual time while the encoder and the socket do their
// real work: each step of 20 ms of media waits 20 ms of real time for the
// encoder's answers, so that the camera does not outrun it and have its
// frames dropped. after_step runs after each step.
template <typename Step>
void run_media(platform::VirtualClock& clock, int ms, Step after_step) {
    for (int t = 0; t < ms; t += 20) {
        clock.advance(20);
        QElapsedTimer step;
        step.start();
        while (step.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        after_step();
    }
}

inline void run_media(platform::VirtualClock& clock, int ms) {
    run_media(clock, ms, [] {});
}

} // namespace testsupport
