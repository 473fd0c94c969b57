/*
 * Stands in for real time by registering itself with Clock, where Timer::arm() finds it. Waiting
 * timers sit in a map sorted by deadline, and advance() takes them off the front one by one. The
 * queue does not own its timers; they take themselves out through stop().
 */
#include "VirtualClock.h"

#include "Clock.h"
#include "Timer.h"

#include <QtGlobal>
#include <vector>

namespace platform {

VirtualClock::VirtualClock(const QDateTime& start) : _now_ms(start.toMSecsSinceEpoch()) {
    Q_ASSERT_X(!Clock::_virtual, "VirtualClock", "only one virtual clock at a time");
    Clock::_virtual = this;
}

VirtualClock::~VirtualClock() {
    // Timers still waiting lose their clock; they stay "running" but never fire.
    for (auto& [key, timer] : _queue)
        timer->_virtual_clock = nullptr;
    _queue.clear();
    if (Clock::_virtual == this)
        Clock::_virtual = nullptr;
}

void VirtualClock::schedule(Timer* timer, qint64 delay_ms) {
    // A timer has at most one entry, so booking it again replaces the old deadline.
    unschedule(timer);
    _queue.emplace(std::make_pair(_now_ms + delay_ms, _sequence++), timer);
}

void VirtualClock::unschedule(Timer* timer) {
    // The map is keyed by deadline, so finding a timer takes a walk through it.
    for (auto it = _queue.begin(); it != _queue.end(); ++it) {
        if (it->second == timer) {
            _queue.erase(it);
            return;
        }
    }
}

void VirtualClock::advance(qint64 ms) {
    const qint64 target = _now_ms + qMax<qint64>(ms, 0);
    while (!_queue.empty() && _queue.begin()->first.first <= target) {
        auto first = _queue.begin();
        Timer* timer = first->second;
        _now_ms = first->first.first;
        // The entry goes before the timer fires, because a handler may book, stop or destroy
        // timers; the loop then reads the front anew. With a repeating 100 ms timer, advance(250)
        // fires at +100 and +200 and ends at +250.
        _queue.erase(first);
        timer->fire_virtual();
    }
    _now_ms = target;
}

void VirtualClock::set_now(const QDateTime& utc) {
    const qint64 shift = utc.toMSecsSinceEpoch() - _now_ms;
    std::map<std::pair<qint64, std::uint64_t>, Timer*> moved;
    // Every deadline shifts with the clock: at 12:00:00 a timer due at 12:00:05 becomes due at
    // 15:00:05 when the time is set to 15:00:00. The sequence numbers stay, so ties keep their
    // order.
    for (auto& [key, timer] : _queue)
        moved.emplace(std::make_pair(key.first + shift, key.second), timer);
    _queue = std::move(moved);
    _now_ms = utc.toMSecsSinceEpoch();
}

} // namespace platform
