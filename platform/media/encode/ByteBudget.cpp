#include "ByteBudget.h"

#include <algorithm>

namespace platform::media {

ByteBudget::ByteBudget(int limit_bytes_per_s) {
    set_limit(limit_bytes_per_s);
    // Enough in hand for the key frame a stream starts with, but not a whole
    // ceiling: that and the first second's own earnings went out as a burst
    // that a link at the limit queued for seconds.
    _balance_bytes = _limit_bytes_per_s * (START_MS / 1000.0);
}

void ByteBudget::set_limit(int limit_bytes_per_s) {
    _limit_bytes_per_s = std::max(0, limit_bytes_per_s);
    _balance_bytes = std::min(_balance_bytes, ceiling_bytes());
}

double ByteBudget::balance_at(qint64 time_us) const {
    if (!_started || time_us <= _time_us)
        return _balance_bytes;
    const double earned = static_cast<double>(time_us - _time_us) * _limit_bytes_per_s / 1e6;
    return std::min(_balance_bytes + earned, std::max(_balance_bytes, ceiling_bytes()));
}

void ByteBudget::advance_to(qint64 time_us) {
    _balance_bytes = balance_at(time_us);
    if (!_started || time_us > _time_us)
        _time_us = time_us;
    _started = true;
}

} // namespace platform::media
