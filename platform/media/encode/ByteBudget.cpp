#include "ByteBudget.h"

#include <algorithm>

namespace platform::media {

ByteBudget::ByteBudget(int limit_bytes_per_s) {
    set_limit(limit_bytes_per_s);
    // A stream starts with a key frame: let it start with a full budget.
    _balance_bytes = ceiling_bytes();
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
