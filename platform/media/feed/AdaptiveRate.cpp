#include "AdaptiveRate.h"

#include <algorithm>
#include <cmath>

namespace platform::media {

namespace {
// The shortest span a rate is read over: acknowledgements come in bursts.
constexpr qint64 MIN_RATE_SPAN_MS = 200;
} // namespace

void AdaptiveRate::set_ceiling(int limit_bytes_per_s, int quality) {
    const bool was_reduced = reduced();
    _ceiling = std::max(0, limit_bytes_per_s);
    _quality = quality;
    // A higher ceiling is climbed to when the link shows it can; a lower one holds at once.
    if (!was_reduced || _limit > _ceiling || _ceiling == 0)
        _limit = _ceiling;
    if (_ceiling > 0)
        _limit = std::max(_limit, std::min(_ceiling, MIN_LIMIT_BYTES_PER_S));
}

void AdaptiveRate::restart() {
    _limit = _ceiling;
    _samples.clear();
    _standing.values.clear();
    _base.values.clear();
    _high_since_ms = _low_since_ms = _last_cut_ms = _last_probe_ms = -1;
    _carried_at_cut = -1;
    _climb_wait_ms = CLIMB_WAIT_MS;
}

std::uint32_t AdaptiveRate::LeastOver::add(qint64 now_ms, std::uint32_t value) {
    while (!values.empty() && (values.back().second >= value || values.back().first > now_ms))
        values.pop_back();
    values.emplace_back(now_ms, value);
    while (values.front().first < now_ms - window_ms)
        values.pop_front();
    return values.front().second;
}

double AdaptiveRate::taken_rate(qint64 since_ms) const {
    if (_samples.empty())
        return -1;
    const Sample& last = _samples.back();
    auto first =
        std::find_if(_samples.begin(), _samples.end(), [&](const Sample& s) { return s.at_ms >= since_ms; });
    // The sample just before the span, so that the span is covered whole.
    if (first != _samples.begin())
        --first;
    const qint64 span_ms = last.at_ms - first->at_ms;
    if (span_ms < MIN_RATE_SPAN_MS || last.taken_bytes < first->taken_bytes)
        return -1;
    return double(last.taken_bytes - first->taken_bytes) * 1000.0 / double(span_ms);
}

bool AdaptiveRate::observe(qint64 now_ms, qint64 queued_bytes, std::uint64_t taken_bytes) {
    if (_ceiling <= 0)
        return false;
    if (!_samples.empty() && (now_ms < _samples.back().at_ms || taken_bytes < _samples.back().taken_bytes))
        _samples.clear(); // another clock or another link: what was known is no use
    _samples.push_back(Sample{now_ms, taken_bytes});
    while (_samples.size() > 2 && _samples[1].at_ms < now_ms - RATE_WINDOW_MS)
        _samples.pop_front();
    // The wait of the oldest byte not acknowledged: since it was written.
    const std::uint64_t written = taken_bytes + std::uint64_t(std::max<qint64>(0, queued_bytes));
    if (!_written.empty() && (now_ms < _written.back().at_ms || written < _written.back().taken_bytes))
        _written.clear();
    _written.push_back(Sample{now_ms, written});
    while (_written.size() > 1 && _written[1].taken_bytes <= taken_bytes)
        _written.pop_front();
    while (_written.size() > 1 && _written.front().at_ms < now_ms - MAX_WAIT_MS)
        _written.pop_front();
    double wait_ms = 0;
    if (queued_bytes > 0) {
        // The oldest byte waiting went out after the front sample (all taken) and by the next one.
        const bool front_taken = _written.front().taken_bytes <= taken_bytes;
        const qint64 sent_by_ms =
            front_taken && _written.size() > 1 ? _written[1].at_ms : _written.front().at_ms;
        wait_ms = double(now_ms - sent_by_ms);
    }
    std::uint32_t queued_ms = std::uint32_t(wait_ms);
    _queued_ms = queued_ms;

    queued_ms = _standing.add(now_ms, queued_ms);
    queued_ms -= _base.add(now_ms, queued_ms);

    if (queued_ms > HIGH_QUEUE_MS) {
        _low_since_ms = -1;
        if (_high_since_ms < 0)
            _high_since_ms = now_ms;
        if (_last_cut_ms >= 0 && now_ms - _last_cut_ms < HOLD_MS)
            return false;
        if (now_ms - _high_since_ms >= DOWN_AFTER_MS)
            return cut(now_ms, queued_ms);
        return false;
    }
    _high_since_ms = -1;
    if (queued_ms >= LOW_QUEUE_MS) {
        _low_since_ms = -1;
        return false;
    }
    if (_low_since_ms < 0)
        _low_since_ms = now_ms;
    if (_last_probe_ms >= 0 && now_ms - _last_probe_ms >= PROBE_MS) {
        // The probe held: the link has grown, by how much is not known.
        _last_probe_ms = -1;
        _climb_wait_ms = CLIMB_WAIT_MS;
        _carried_at_cut = -1;
    }
    // A queue that has begun to grow again is no room to climb into.
    if (!reduced() || queued_ms > LOW_QUEUE_MS / 2 ||
        (_last_cut_ms >= 0 && now_ms - _last_cut_ms < CLIMB_WAIT_MS))
        return false;
    const double refill = _carried_at_cut * HEADROOM;
    if (_limit < refill * NEAR_CEILING && now_ms - _low_since_ms >= CLIMB_WAIT_MS)
        return climb(now_ms, int(refill), false);
    if (now_ms - _low_since_ms >= _climb_wait_ms && (_last_probe_ms < 0))
        return climb(now_ms, int(std::ceil(_limit * UP_FACTOR)), true);
    return false;
}

bool AdaptiveRate::cut(qint64 now_ms, std::uint32_t queued_ms) {
    // The queue stayed high since the last cut: that one stands unless the
    // link has narrowed again since.
    const bool again = _last_cut_ms >= 0 && _high_since_ms <= _last_cut_ms;
    // What the link carried while the queue stood, over half a second at least.
    const double carried =
        taken_rate(std::max(std::min(_high_since_ms, now_ms - 500), now_ms - RATE_WINDOW_MS));
    double target = again ? _limit : _limit * DOWN_FACTOR;
    if (carried >= 0)
        target = std::min(
            target, std::max(carried * DRAIN_FLOOR, carried * (HEADROOM - double(queued_ms) / DRAIN_MS)));
    if (again && target >= _limit * NEAR_CEILING)
        return false;
    const int limit = std::max(std::min(_ceiling, MIN_LIMIT_BYTES_PER_S), int(std::floor(target)));
    if (!again && _last_probe_ms >= 0 && now_ms - _last_probe_ms < PROBE_MS)
        _climb_wait_ms = std::min(MAX_CLIMB_WAIT_MS, _climb_wait_ms * 2);
    _last_probe_ms = -1;
    if (carried >= 0)
        _carried_at_cut = carried;
    _last_cut_ms = now_ms;
    _high_since_ms = now_ms;
    if (limit >= _limit)
        return false;
    _limit = limit;
    return true;
}

bool AdaptiveRate::climb(qint64 now_ms, int limit, bool probe) {
    if (limit >= _ceiling * NEAR_CEILING)
        limit = _ceiling;
    limit = std::min(_ceiling, limit);
    if (limit <= _limit)
        return false;
    _limit = limit;
    if (_limit == _ceiling) {
        _climb_wait_ms = CLIMB_WAIT_MS; // this episode is over
        probe = false;
    }
    _last_probe_ms = probe ? now_ms : -1;
    _low_since_ms = now_ms; // the next climb waits as long again
    return true;
}

} // namespace platform::media
