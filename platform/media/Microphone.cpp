/*
 * Turns kHz steps into sampling rates and back, and scales captured samples by the gain before
 * emitting them with the rate in force.
 */
#include "Microphone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform::media {

namespace {
constexpr std::array<std::pair<int, int>, 6> STEPS = {
    {{5, 5512}, {8, 8000}, {11, 11025}, {16, 16000}, {22, 22050}, {44, 44100}}};
}

int Microphone::hz_of_rate(int khz) {
    auto nearest = STEPS.front();
    for (const auto& step : STEPS) {
        // The strict comparison keeps the lower step on a tie: 33 is 11 away from both 22 and 44,
        // and gives 22050.
        if (std::abs(step.first - khz) < std::abs(nearest.first - khz))
            nearest = step;
    }
    return nearest.second;
}

int Microphone::rate() const {
    for (const auto& [khz, hz] : STEPS) {
        if (hz == _rate_hz)
            return khz;
    }
    // A device may take a rate outside the table; it is rounded, so 48000 gives 48.
    return (_rate_hz + 500) / 1000;
}

void Microphone::set_rate(int khz) {
    const int taken = apply_rate(hz_of_rate(khz));
    if (taken == _rate_hz)
        return;
    _rate_hz = taken;
    emit rate_changed();
}

void Microphone::set_gain(double gain) {
    // std::clamp would let NaN through, so it becomes silence.
    _gain = std::isnan(gain) ? 0 : std::clamp(gain, 0.0, MAX_GAIN);
}

void Microphone::hand_on(QByteArray samples, qint64 capture_us) {
    if (_gain < MAX_GAIN) {
        const double factor = _gain / MAX_GAIN;
        char* data = samples.data();
        const qsizetype count = samples.size() / 2;
        for (qsizetype i = 0; i < count; ++i) {
            qint16 sample = 0;
            std::memcpy(&sample, data + 2 * i, 2);
            // The factor is below 1 here, so the product fits 16 bits: -32768 at gain 50 becomes
            // -16384.
            sample = static_cast<qint16>(std::lround(sample * factor));
            std::memcpy(data + 2 * i, &sample, 2);
        }
    }
    emit pcm_captured(samples, _rate_hz, capture_us);
}

} // namespace platform::media
