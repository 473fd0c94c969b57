#pragma once

#include <QtGlobal>
#include <cstdint>
#include <deque>

namespace platform::media {

// The video rate that the link carries now, beneath a ceiling (the camera's
// limit, which the bandwidth rule sets every two minutes). It reads what the
// socket shows on each frame: the bytes still waiting in it (ours and the
// system's, not yet acknowledged) and the bytes the peer has acknowledged.
// The queue is how long the oldest byte waiting has waited, which is smooth
// where the media's timestamps are not. Pure: the caller gives the time.
//
// Down: a queue above HIGH_QUEUE_MS for DOWN_AFTER_MS means the link carries
// less than is sent. The limit goes to HEADROOM times what the link took
// while the queue was high (at least a cut by DOWN_FACTOR), less what lets
// the queue drain within DRAIN_MS (not below DRAIN_FLOOR of the link); the
// climbs then find the link's rate from beneath. The queue's age still grows for a while after a cut (what
// was sent before it waits its turn), so the next cut waits HOLD_MS and comes only if the link carries less
// again than the last cut allowed for. Up: a queue under LOW_QUEUE_MS for CLIMB_WAIT_MS brings the limit back
// to what the link carried at the last cut (less the headroom), if it went below that to drain; beyond it the
// limit probes by UP_FACTOR, to the ceiling at most. A cut within PROBE_MS of a probe means the link had not
// grown: the wait before the next probe doubles (up to MAX_CLIMB_WAIT_MS), so that a link steady beneath the
// ceiling is probed ever more rarely; a probe that holds brings the wait back. A steady link that carries the
// ceiling never sees a queue: nothing changes.
//
// The queue is its least wait over the last STANDING_MS, so that bursts of
// acknowledgements and of frames do not count, only a queue that stands; and
// it is read above its least value of the last BASE_WINDOW_MS: what a link's
// round trip keeps in flight is no queue.
//
// Beneath the ceiling the picture gives way to the limit (quality 0, no frame
// dropped for the budget); at the ceiling the camera's own quality holds.
class AdaptiveRate {
public:
    static constexpr std::uint32_t HIGH_QUEUE_MS = 150;
    static constexpr std::uint32_t LOW_QUEUE_MS = 100;
    static constexpr qint64 DOWN_AFTER_MS = 100;
    static constexpr qint64 STANDING_MS = 250;
    static constexpr qint64 HOLD_MS = 1000;
    static constexpr qint64 RATE_WINDOW_MS = 1500;
    static constexpr qint64 BASE_WINDOW_MS = 10000;
    static constexpr qint64 MAX_WAIT_MS = 10000;
    static constexpr qint64 CLIMB_WAIT_MS = 3000;
    static constexpr qint64 MAX_CLIMB_WAIT_MS = 16000;
    static constexpr qint64 PROBE_MS = 4000;
    static constexpr double HEADROOM = 0.85;
    static constexpr double DRAIN_MS = 1500;
    static constexpr double DRAIN_FLOOR = 0.5;
    static constexpr double DOWN_FACTOR = 0.85;
    static constexpr double UP_FACTOR = 1.3;
    // A climb that comes this close to the ceiling goes all the way.
    static constexpr double NEAR_CEILING = 0.9;
    static constexpr int MIN_LIMIT_BYTES_PER_S = 4000;

    // The camera's limit (0: none, and nothing adapts) and quality.
    void set_ceiling(int limit_bytes_per_s, int quality);
    // A new link: back at the ceiling, nothing known of it.
    void restart();
    // True when the limit or the quality changed.
    bool observe(qint64 now_ms, qint64 queued_bytes, std::uint64_t taken_bytes);
    // How long the oldest byte waiting had waited at the last observation, in ms.
    std::uint32_t queued_ms() const { return _queued_ms; }

    int limit_bytes_per_s() const { return _limit; }
    int quality() const { return reduced() ? 0 : _quality; }
    int ceiling_bytes_per_s() const { return _ceiling; }
    bool reduced() const { return _ceiling > 0 && _limit < _ceiling; }
    qint64 climb_wait_ms() const { return _climb_wait_ms; }

private:
    struct Sample {
        qint64 at_ms = 0;
        std::uint64_t taken_bytes = 0;
    };

    bool cut(qint64 now_ms, std::uint32_t queued_ms);
    bool climb(qint64 now_ms, int limit, bool probe);
    // What the link took from since_ms on, in bytes per second; -1 when too little time is known.
    double taken_rate(qint64 since_ms) const;

    int _ceiling = 0;
    int _quality = 0;
    int _limit = 0;
    std::deque<Sample> _samples;
    std::deque<Sample> _written; // bytes written by then (in taken_bytes), from the last one all taken on
    // The least value over a window of time, by a rising deque.
    struct LeastOver {
        qint64 window_ms = 0;
        std::deque<std::pair<qint64, std::uint32_t>> values;
        std::uint32_t add(qint64 now_ms, std::uint32_t value);
    };
    LeastOver _standing{STANDING_MS, {}};
    LeastOver _base{BASE_WINDOW_MS, {}};
    qint64 _high_since_ms = -1;
    qint64 _low_since_ms = -1;
    qint64 _last_cut_ms = -1;
    qint64 _last_probe_ms = -1;
    double _carried_at_cut = -1; // bytes per second, -1 unknown
    qint64 _climb_wait_ms = CLIMB_WAIT_MS;
    std::uint32_t _queued_ms = 0;
};

} // namespace platform::media
