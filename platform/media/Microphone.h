#pragma once

#include "Source.h"

#include <QByteArray>

namespace platform::media {

// A microphone: its gain, its sampling rate and its sound.
//
// Sound. While the microphone has a user (Source::acquire), the sound comes as
// pcm_captured(samples, rate_hz, capture_us) on the event thread, in pieces
// of any length: signed 16-bit mono samples in the machine's byte order, at
// rate_hz, the gain already applied. capture_us is the MediaClock time of the
// piece's first sample in microseconds, the clock the cameras use. rate_hz is
// that of the piece itself; rate_changed() comes first when it changes.
//
// Gain is a volume from 0 (silence) to 100 (the sound as captured). The rate
// is set in the platform's kHz steps: 5, 8, 11, 16, 22 and 44 stand for 5512,
// 8000, 11025, 16000, 22050 and 44100 Hz; another value takes the nearest
// step. A device may not take the rate: rate_hz() is what took effect.
//
// Event thread only.
class Microphone : public Source {
    Q_OBJECT
public:
    static constexpr double MAX_GAIN = 100;

    void set_gain(double gain);
    double gain() const { return _gain; }

    void set_rate(int khz);
    // The step in force, in kHz (11 for 11025 Hz).
    int rate() const;
    int rate_hz() const { return _rate_hz; }
    static int hz_of_rate(int khz);

signals:
    void pcm_captured(const QByteArray& samples, int rate_hz, qint64 capture_us);
    void rate_changed();

protected:
    explicit Microphone(QObject* parent = nullptr) : Source(parent) {}

    // Configures the device for the rate and returns the rate that took effect.
    virtual int apply_rate(int rate_hz) = 0;
    // Applies the gain and emits the samples (16-bit mono at rate_hz()).
    void hand_on(QByteArray samples, qint64 capture_us);

private:
    double _gain = MAX_GAIN;
    int _rate_hz = 8000;
};

} // namespace platform::media
