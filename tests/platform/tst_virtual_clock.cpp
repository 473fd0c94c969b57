/*
 * Checks timers against simulated time, with no real waiting. A VirtualClock takes over what
 * Clock::now() reports once it is constructed, and timers find it without being handed it, so each
 * test declares the clock before its timers and the clock outlives them. advance() runs the ticks
 * that fall due before it returns, which is why counts are compared straight after it, without an
 * event loop.
 */
#include "platform/Clock.h"
#include "platform/Timer.h"
#include "platform/VirtualClock.h"

#include <QSignalSpy>
#include <QTest>

using platform::Clock;
using platform::Timer;
using platform::VirtualClock;

class TestVirtualClock : public QObject {
    Q_OBJECT
private slots:
    void test_time_stands_still_until_advanced() {
        // One second before midnight UTC, so that advancing 1000 ms must also carry the date over
        // to 2 March.
        const QDateTime start(QDate(2026, 3, 1), QTime(23, 59, 59), Qt::UTC);
        VirtualClock clock(start);
        QCOMPARE(Clock::now(), start);
        QCOMPARE(Clock::now().timeSpec(), Qt::UTC);
        clock.advance(1000);
        QCOMPARE(Clock::now(), start.addSecs(1));
        QCOMPARE(Clock::now().date(), QDate(2026, 3, 2));
    }

    void test_timers_fire_in_deadline_order_at_their_deadline() {
        VirtualClock clock;
        const qint64 t0 = Clock::now_ms();
        QList<QPair<QString, qint64>> fired;
        // The slow timer is started first, so the order of firing cannot simply be the order of
        // starting. The other two share the deadline 100 and are expected in the order they were
        // started.
        Timer slow(300, 1), fast(100, 1), same(100, 1);
        connect(&slow, &Timer::tick, this, [&] { fired.append({QStringLiteral("slow"), Clock::now_ms() - t0}); });
        connect(&fast, &Timer::tick, this, [&] { fired.append({QStringLiteral("fast"), Clock::now_ms() - t0}); });
        connect(&same, &Timer::tick, this, [&] { fired.append({QStringLiteral("same"), Clock::now_ms() - t0}); });
        slow.start();
        fast.start();
        same.start();
        clock.advance(99);
        QVERIFY(fired.isEmpty());
        // One step from 99 to 1099 passes all three deadlines. Each handler must still read its
        // own deadline, 100 or 300, as the current time, not the end of the step.
        clock.advance(1000);
        const QList<QPair<QString, qint64>> expected{
            {QStringLiteral("fast"), 100}, {QStringLiteral("same"), 100}, {QStringLiteral("slow"), 300}};
        QCOMPARE(fired, expected);
        QCOMPARE(Clock::now_ms() - t0, 1099);
        QVERIFY(!slow.running());
    }

    void test_repeat_count_and_complete() {
        VirtualClock clock;
        // A repeat count of 0 means no end: 1000 / 50 gives 20 ticks, the one due exactly at 1000
        // included. The other timer stops by itself at 300.
        Timer endless(50, 0), three(100, 3);
        QSignalSpy endless_ticks(&endless, &Timer::tick);
        QSignalSpy three_ticks(&three, &Timer::tick);
        QSignalSpy three_done(&three, &Timer::complete);
        endless.start();
        three.start();
        clock.advance(1000);
        QCOMPARE(endless_ticks.count(), 20);
        QCOMPARE(three_ticks.count(), 3);
        QCOMPARE(three_done.count(), 1);
        QCOMPARE(three.current_count(), 3);
        QVERIFY(endless.running());
        QVERIFY(!three.running());
        three.reset();
        QCOMPARE(three.current_count(), 0);
    }

    void test_stop_restart_and_handler_that_restarts() {
        VirtualClock clock;
        Timer timer(100, 1);
        int ticks = 0;
        connect(&timer, &Timer::tick, this, [&] {
            if (++ticks < 3)
                timer.start();  // a one-shot restarted from its own tick runs again
        });
        timer.start();
        clock.advance(50);
        timer.stop();
        clock.advance(500);
        QCOMPARE(ticks, 0);
        timer.start();  // a stopped timer starts its full delay again
        clock.advance(99);
        QCOMPARE(ticks, 0);
        clock.advance(1);
        QCOMPARE(ticks, 1);
        // The handler restarts the timer after ticks 1 and 2, so the next deadlines fall 100 and
        // 200 ms into this step. Timers started during an advance must therefore fire within that
        // same advance.
        clock.advance(1000);
        QCOMPARE(ticks, 3);
        QCOMPARE(clock.pending_timers(), 0);
    }

    void test_timer_destroyed_while_pending() {
        VirtualClock clock;
        auto timer = std::make_unique<Timer>(100, 1);
        timer->start();
        // This is the smart pointer's reset, which destroys the running timer, not Timer::reset().
        timer.reset();
        QCOMPARE(clock.pending_timers(), 0);
        clock.advance(500);  // nothing left to fire, nothing to crash on
    }

    void test_set_now_keeps_remaining_delay() {
        VirtualClock clock;
        Timer timer(1000, 1);
        QSignalSpy ticks(&timer, &Timer::tick);
        timer.start();
        clock.advance(400);
        // Changing the date must not touch the wait: 400 of 1000 ms have passed, so 600 remain,
        // and the tick comes after 599 + 1.
        clock.set_now(QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC));
        clock.advance(599);
        QCOMPARE(ticks.count(), 0);
        clock.advance(1);
        QCOMPARE(ticks.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestVirtualClock)
#include "tst_virtual_clock.moc"
