// The rate beneath the camera's limit against a simulated link: a queue that
// fills at the rate sent and drains at the rate the link carries, read once a
// frame as the stream feed reads it.
#include "platform/media/feed/AdaptiveRate.h"

#include <QTest>
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

using platform::media::AdaptiveRate;

namespace {

constexpr int CEILING = 80000;
constexpr int QUALITY = 95;
constexpr int AUDIO = 4000;     // bytes per second beside the video
constexpr qint64 FRAME_MS = 62; // 16 frames a second

// A link of a capacity that the test changes over time. The encoder is taken
// to spend exactly its limit; acknowledgements may come in bursts.
struct SimulatedLink {
    struct Piece {
        double bytes = 0;
        qint64 at_ms = 0;
    };
    AdaptiveRate rate;
    std::function<double(qint64 now_ms)> capacity; // bytes per second
    int ack_every_frames = 1;
    qint64 now_ms = 0;
    std::deque<Piece> queue; // sent, not yet carried, with the media time it was sent at
    double carried_bytes = 0;
    std::uint64_t taken_bytes = 0;
    std::uint32_t most_queued_ms = 0;
    std::vector<std::pair<qint64, int>> changes; // when, to what limit
    int frame = 0;

    SimulatedLink() { rate.set_ceiling(CEILING, QUALITY); }

    // As the stream tells it: from the oldest media not carried to the newest sent.
    std::uint32_t queued_ms() const {
        return queue.empty() ? 0 : std::uint32_t(now_ms - queue.front().at_ms);
    }

    void run_until(qint64 end_ms) {
        while (now_ms < end_ms) {
            now_ms += FRAME_MS;
            queue.push_back(Piece{(rate.limit_bytes_per_s() + AUDIO) * FRAME_MS / 1000.0, now_ms});
            double room = capacity(now_ms) * FRAME_MS / 1000.0;
            while (!queue.empty() && room > 0) {
                const double carried = std::min(room, queue.front().bytes);
                queue.front().bytes -= carried;
                room -= carried;
                carried_bytes += carried;
                if (queue.front().bytes <= 0)
                    queue.pop_front();
            }
            if (++frame % ack_every_frames == 0)
                taken_bytes = std::uint64_t(carried_bytes);
            most_queued_ms = std::max(most_queued_ms, queued_ms());
            double queued_bytes = 0;
            for (const Piece& p : queue)
                queued_bytes += p.bytes;
            if (rate.observe(now_ms, qint64(queued_bytes + carried_bytes - double(taken_bytes)), taken_bytes))
                changes.emplace_back(now_ms, rate.limit_bytes_per_s());
        }
    }
    int changes_after(qint64 from_ms) const {
        return int(
            std::count_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first > from_ms; }));
    }
};

} // namespace

class TestAdaptiveRate : public QObject {
    Q_OBJECT
private slots:
    // A link that carries the ceiling never sees a queue worth a change, even
    // one that acknowledges in bursts or has little room to spare.
    void test_a_steady_link_keeps_the_limit_data() {
        QTest::addColumn<double>("capacity");
        QTest::addColumn<int>("ack_every_frames");
        QTest::newRow("wide") << 1e6 << 1;
        QTest::newRow("wide, acknowledgements every 250 ms") << 1e6 << 4;
        QTest::newRow("a tenth to spare") << (CEILING + AUDIO) * 1.1 << 1;
        QTest::newRow("a tenth to spare, acknowledgements every 250 ms") << (CEILING + AUDIO) * 1.1 << 4;
    }
    void test_a_steady_link_keeps_the_limit() {
        QFETCH(double, capacity);
        QFETCH(int, ack_every_frames);
        SimulatedLink link;
        link.capacity = [capacity](qint64) { return capacity; };
        link.ack_every_frames = ack_every_frames;
        link.run_until(60000);
        QCOMPARE(link.changes.size(), std::size_t(0));
        QCOMPARE(link.rate.limit_bytes_per_s(), CEILING);
        QCOMPARE(link.rate.quality(), QUALITY);
    }

    // Halved for 20 s, then whole again: the limit comes down to what the link
    // carries before the queue reaches the point where frames are dropped, and
    // climbs back to the ceiling in a few steps once the link is whole.
    void test_a_halved_link_and_its_return_data() {
        QTest::addColumn<int>("ack_every_frames");
        QTest::newRow("acknowledged at once") << 1;
        QTest::newRow("acknowledged every 250 ms") << 4;
    }
    void test_a_halved_link_and_its_return() {
        QFETCH(int, ack_every_frames);
        const double half = CEILING / 2.0;
        SimulatedLink link;
        link.ack_every_frames = ack_every_frames;
        link.capacity = [half](qint64 t) { return t >= 5000 && t < 25000 ? half : 1e6; };
        link.run_until(5000);
        QCOMPARE(link.changes.size(), std::size_t(0));

        link.run_until(7000);
        QVERIFY(link.rate.reduced());
        QCOMPARE(link.rate.quality(), 0); // the picture gives way, not the frames
        QVERIFY2(link.queued_ms() < 700, qPrintable(QString::number(link.queued_ms())));
        link.most_queued_ms = 0;
        // Near the link: within it but for a probe now and then, never far beneath it.
        int seconds_over = 0;
        for (qint64 t = 8000; t <= 25000; t += 1000) {
            link.run_until(t);
            const int limit = link.rate.limit_bytes_per_s();
            seconds_over += limit + AUDIO > half ? 1 : 0;
            QVERIFY2(limit >= half * 0.5, qPrintable(QString::number(limit)));
        }
        QVERIFY2(seconds_over <= 4, qPrintable(QString::number(seconds_over)));
        QVERIFY2(link.most_queued_ms < 700, qPrintable(QString::number(link.most_queued_ms)));

        const int changes_before = int(link.changes.size());
        link.run_until(55000);
        QCOMPARE(link.rate.limit_bytes_per_s(), CEILING);
        QCOMPARE(link.rate.quality(), QUALITY);
        const auto back = std::find_if(link.changes.begin(), link.changes.end(),
                                       [](const auto& c) { return c.first > 25000 && c.second == CEILING; });
        QVERIFY(back != link.changes.end() && back->first < 55000);
        QVERIFY2(int(link.changes.size()) - changes_before <= 5,
                 qPrintable(QString::number(link.changes.size())));
        for (const auto& [at, to] : link.changes)
            QVERIFY(to <= CEILING);
    }

    // A link steady beneath the ceiling: the limit settles near it, and the
    // climbs that find no room come ever more rarely.
    void test_a_narrow_steady_link_is_probed_ever_more_rarely() {
        const double narrow = CEILING * 0.4;
        SimulatedLink link;
        link.capacity = [narrow](qint64) { return narrow; };
        link.run_until(10000);
        // Mostly within what the link carries, never far beneath it.
        int seconds_over = 0;
        for (qint64 t = 11000; t <= 130000; t += 1000) {
            link.run_until(t);
            const int limit = link.rate.limit_bytes_per_s();
            seconds_over += limit + AUDIO > narrow ? 1 : 0;
            QVERIFY2(limit >= narrow * 0.5, qPrintable(QString::number(limit)));
        }
        QVERIFY2(seconds_over <= 12, qPrintable(QString::number(seconds_over)));
        QVERIFY(link.rate.climb_wait_ms() > AdaptiveRate::CLIMB_WAIT_MS);
        // Each probe that finds no room ends in a cut; the cuts come further apart.
        std::vector<qint64> cuts;
        for (std::size_t i = 1; i < link.changes.size(); ++i)
            if (link.changes[i].second < link.changes[i - 1].second)
                cuts.push_back(link.changes[i].first);
        QVERIFY(cuts.size() >= 3);
        for (std::size_t i = 2; i < cuts.size(); ++i)
            QVERIFY2(cuts[i] - cuts[i - 1] >= cuts[i - 1] - cuts[i - 2] - 2 * FRAME_MS,
                     qPrintable(QString::number(cuts[i])));
        QVERIFY(cuts.back() - cuts[cuts.size() - 2] >= AdaptiveRate::MAX_CLIMB_WAIT_MS);
    }

    // A link that takes nothing at all: the limit goes down to its floor, and a
    // new link starts again from the ceiling.
    void test_a_silent_link_and_a_new_one() {
        SimulatedLink link;
        link.capacity = [](qint64 t) { return t < 2000 ? 1e6 : 0.0; };
        link.run_until(8000);
        QCOMPARE(link.rate.limit_bytes_per_s(), AdaptiveRate::MIN_LIMIT_BYTES_PER_S);
        link.rate.restart();
        QCOMPARE(link.rate.limit_bytes_per_s(), CEILING);
        QCOMPARE(link.rate.quality(), QUALITY);
    }

    // The rule moves the ceiling: higher waits for the link to show it can,
    // lower holds at once; without a limit nothing adapts.
    void test_the_ceiling_moves() {
        SimulatedLink link;
        link.capacity = [](qint64 t) { return t < 3000 ? 30000.0 : 1e6; };
        link.run_until(3000);
        QVERIFY(link.rate.reduced());
        const int reduced = link.rate.limit_bytes_per_s();

        link.rate.set_ceiling(CEILING * 3 / 2, QUALITY);
        QCOMPARE(link.rate.limit_bytes_per_s(), reduced);
        QCOMPARE(link.rate.quality(), 0);
        link.rate.set_ceiling(reduced / 2, QUALITY);
        QCOMPARE(link.rate.limit_bytes_per_s(), reduced / 2);
        QVERIFY(!link.rate.reduced());
        QCOMPARE(link.rate.quality(), QUALITY);

        AdaptiveRate none;
        none.set_ceiling(0, QUALITY);
        QVERIFY(!none.observe(0, 50000, 0));
        QVERIFY(!none.observe(2000, 50000, 0));
        QCOMPARE(none.limit_bytes_per_s(), 0);
        QCOMPARE(none.quality(), QUALITY);
    }
};

QTEST_GUILESS_MAIN(TestAdaptiveRate)
#include "tst_adaptive_rate.moc"
