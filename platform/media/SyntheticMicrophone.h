#pragma once

#include "Microphone.h"

#include "platform/Timer.h"

namespace platform::media {

// A microphone for machines without one: a steady 440 Hz tone at half of full
// scale. Pieces come from a platform::Timer every PIECE_MS; each holds every
// sample whose time has come, so under a VirtualClock one second gives
// exactly rate_hz() samples and the tone's phase runs on across pieces.
class SyntheticMicrophone : public Microphone {
    Q_OBJECT
public:
    static constexpr int PIECE_MS = 20;
    static constexpr double TONE_HZ = 440;
    static constexpr int AMPLITUDE = 16384;

    explicit SyntheticMicrophone(QObject* parent = nullptr);
    ~SyntheticMicrophone() override;

    QString name() const override;

protected:
    int apply_rate(int rate_hz) override;
    void start_capture() override;
    void stop_capture() override;

private:
    void restart();
    void on_tick();

    Timer _timer;
    qint64 _start_us = 0;
    qint64 _samples_made = 0; // since _start_us
    qint64 _phase_sample = 0; // the tone's sample count, kept over restarts
};

} // namespace platform::media
