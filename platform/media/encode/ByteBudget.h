#pragma once

#include <QtGlobal>

namespace platform::media {

// The bytes a stream may still send under a limit: it fills at the limit as
// capture time passes, up to a ceiling (so a quiet stretch cannot bank a
// burst), and every packet sent draws on it. A balance below zero says the
// stream is ahead of its limit. Time is the media's capture time, not the
// wall clock, so the result does not depend on how fast frames are encoded.
class ByteBudget {
public:
    static constexpr qint64 CEILING_MS = 1000;
    static constexpr qint64 START_MS = 250;

    explicit ByteBudget(int limit_bytes_per_s = 0);

    void set_limit(int limit_bytes_per_s);
    int limit_bytes_per_s() const { return _limit_bytes_per_s; }

    // The balance as it will stand at that time; a time before the last one
    // adds nothing.
    double balance_at(qint64 time_us) const;
    void advance_to(qint64 time_us);
    void spend(qint64 bytes) { _balance_bytes -= static_cast<double>(bytes); }
    double balance_bytes() const { return _balance_bytes; }

private:
    double ceiling_bytes() const { return _limit_bytes_per_s * (CEILING_MS / 1000.0); }

    int _limit_bytes_per_s = 0;
    double _balance_bytes = 0;
    bool _started = false;
    qint64 _time_us = 0;
};

} // namespace platform::media
