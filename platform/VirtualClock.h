#pragma once

#include <QDateTime>
#include <cstdint>
#include <map>
#include <utility>

namespace platform {

class Timer;

// Test time. While an instance lives, Clock::now() reads it and every Timer
// started meanwhile waits for advance(): time stands still until the test
// moves it, and then the due timers fire in deadline order, with the clock set
// to each deadline as it fires. Only one may exist at a time.
class VirtualClock {
public:
    explicit VirtualClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    qint64 now_ms() const { return _now_ms; }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(_now_ms, Qt::UTC); }

    // Lets ms milliseconds pass, firing every timer that falls due on the way.
    void advance(qint64 ms);
    // Moves the calendar without letting time pass: pending timers keep the
    // time they still have to run.
    void set_now(const QDateTime& utc);

    int pending_timers() const { return static_cast<int>(_queue.size()); }

private:
    friend class Timer;
    void schedule(Timer* timer, qint64 delay_ms);
    void unschedule(Timer* timer);

    qint64 _now_ms = 0;
    std::uint64_t _sequence = 0;
    // (deadline, order of scheduling) -> timer; equal deadlines fire in the order set.
    std::map<std::pair<qint64, std::uint64_t>, Timer*> _queue;
};

} // namespace platform
