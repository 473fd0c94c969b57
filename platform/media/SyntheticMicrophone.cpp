/*
 * Generates tone samples from elapsed clock time instead of counting timer ticks. A tick works out
 * how many samples are due since _start_us and hands on those not yet made, so a late tick yields
 * a longer piece. Starting, or changing the rate while active, begins a new count, while
 * _phase_sample runs on.
 */
#include "SyntheticMicrophone.h"

#include "MediaClock.h"

#include <QtMath>
#include <cstring>

namespace platform::media {

namespace {
constexpr qint64 US_PER_S = 1000000;
}

SyntheticMicrophone::SyntheticMicrophone(QObject* parent) : Microphone(parent), _timer(PIECE_MS, 0) {
    connect(&_timer, &Timer::tick, this, &SyntheticMicrophone::on_tick);
}

SyntheticMicrophone::~SyntheticMicrophone() {
    _timer.stop();
}

QString SyntheticMicrophone::name() const {
    return QStringLiteral("Синтетический микрофон");
}

int SyntheticMicrophone::apply_rate(int rate_hz) {
    // Samples already due belong to the old rate; a new count starts now.
    if (active()) {
        on_tick();
        _start_us = MediaClock::now_us();
        _samples_made = 0;
    }
    return rate_hz;
}

void SyntheticMicrophone::start_capture() {
    _start_us = MediaClock::now_us();
    _samples_made = 0;
    _timer.start();
}

void SyntheticMicrophone::stop_capture() {
    _timer.stop();
}

void SyntheticMicrophone::on_tick() {
    const int rate = rate_hz();
    // Computed from the total, so rounding never accumulates: at 11025 Hz a tick at 20 ms makes
    // 220 samples (220.5 due) and one at 40 ms makes 221, for 441 in all.
    const qint64 due = (MediaClock::now_us() - _start_us) * rate / US_PER_S;
    const qint64 count = due - _samples_made;
    if (count <= 0)
        return;
    QByteArray samples(count * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i) {
        // The phase in whole cycles is dropped first, so it stays exact however long the tone runs.
        const double cycles = std::fmod(TONE_HZ * double(_phase_sample + i), double(rate)) / rate;
        const auto sample = static_cast<qint16>(std::lround(AMPLITUDE * std::sin(2 * M_PI * cycles)));
        std::memcpy(samples.data() + 2 * i, &sample, 2);
    }
    // The time of the piece's first sample, so it must be taken before _samples_made moves on.
    const qint64 capture_us = _start_us + _samples_made * US_PER_S / rate;
    _samples_made = due;
    _phase_sample += count;
    hand_on(std::move(samples), capture_us);
}

} // namespace platform::media
