/*
 * Counts ticks over single shots: arm() books one wait, and fire() counts it, books the next and
 * then emits tick(). Every arm() looks up the clock and the delay afresh, so a running timer moves
 * to a newly installed VirtualClock at its next arming.
 */
#include "Timer.h"

#include "Clock.h"
#include "VirtualClock.h"

#include <QPointer>

namespace platform {

Timer::Timer(int delay_ms, int repeat_count, QObject* parent)
    : QObject(parent), _delay_ms(qMax(delay_ms, 0)), _repeat_count(qMax(repeat_count, 0)) {}

Timer::~Timer() {
    // The virtual clock's queue holds plain pointers, so a waiting timer must leave it before it
    // dies.
    stop();
}

void Timer::set_delay(int delay_ms) {
    _delay_ms = qMax(delay_ms, 0);
    // A running timer starts its wait over with the new delay; time already waited is lost.
    if (_running)
        arm();
}

// The tick count is kept: a timer of 3 repeats that has completed ticks once more and completes
// again unless reset() comes first.
void Timer::start() {
    if (_running)
        return;
    _running = true;
    arm();
}

void Timer::arm() {
    if (VirtualClock* clock = Clock::virtual_clock()) {
        if (_qtimer)
            _qtimer->stop();
        _virtual_clock = clock;
        clock->schedule(this, _delay_ms);
        return;
    }
    if (!_qtimer) {
        _qtimer = std::make_unique<QTimer>();
        _qtimer->setTimerType(Qt::PreciseTimer);
        _qtimer->setSingleShot(true);
        connect(_qtimer.get(), &QTimer::timeout, this, &Timer::fire);
    }
    _qtimer->start(_delay_ms);
}

void Timer::stop() {
    _running = false;
    if (_qtimer)
        _qtimer->stop();
    if (_virtual_clock) {
        _virtual_clock->unschedule(this);
        _virtual_clock = nullptr;
    }
}

void Timer::reset() {
    stop();
    _current_count = 0;
}

void Timer::fire_virtual() {
    // The clock has already dropped this timer from its queue, and its destructor clears only
    // queued timers, so the pointer must not outlive the wait.
    _virtual_clock = nullptr;
    fire();
}

void Timer::fire() {
    if (!_running)
        return;
    ++_current_count;
    const bool last = _repeat_count > 0 && _current_count >= _repeat_count;
    // State is settled before tick() is emitted, so a handler's stop() cancels the next wait and a
    // start() after the last tick takes effect.
    if (last)
        _running = false;
    else
        arm();
    // A tick handler may stop, restart or destroy the timer.
    QPointer<Timer> self(this);
    emit tick();
    if (last && self)
        emit complete();
}

} // namespace platform
