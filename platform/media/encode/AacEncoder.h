#pragma once

#include "EncodedPacket.h"
#include "EncoderSettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace platform::media {

// AAC LC, mono, by FFmpeg's own encoder at the microphone's rate. PCM comes
// in chunks of any size; it is cut into frames of 1024 samples. PCM at
// another rate than the encoder's is resampled.
//
// The samples keep one timeline from the first one's capture time, so a
// packet's time follows from its position, not from chunk timestamps that
// jitter. A chunk that starts later than the timeline says (samples lost
// upstream) gets the gap filled with silence, up to MAX_SILENCE_MS, which
// keeps later audio in step with the video; a longer gap moves the timeline
// on instead.
class AacEncoder {
public:
    static constexpr int FRAME_SAMPLES = 1024;
    static constexpr qint64 MAX_SILENCE_MS = 10000;

    explicit AacEncoder(const AudioSettings& settings);
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    bool is_open() const { return _ctx != nullptr; }
    const QString& error() const { return _error; }
    int sample_rate_hz() const { return _settings.sample_rate_hz; }
    // The AudioSpecificConfig (15 08 for LC at 11025 Hz mono).
    QByteArray audio_specific_config() const;
    // How far the first packet lies before the first sample: the encoder's
    // priming frame, which decoders need for the overlap of the next one.
    qint64 priming_us() const;

    bool encode(std::span<const std::int16_t> samples, int sample_rate_hz, qint64 capture_time_us,
                std::vector<EncodedPacket>& out);
    // Encodes what is buffered and drains the encoder; it takes no samples after this.
    bool flush(std::vector<EncodedPacket>& out);

private:
    bool open();
    void close();
    bool fail(const QString& what);
    bool append_resampled(std::span<const std::int16_t> samples, int sample_rate_hz);
    bool keep_in_step(qint64 capture_time_us, std::vector<EncodedPacket>& out);
    bool encode_pending(bool last, std::vector<EncodedPacket>& out);
    bool send(AVFrame* frame, std::vector<EncodedPacket>& out);
    qint64 time_of_sample_us(qint64 sample) const;

    AudioSettings _settings;
    AVCodecContext* _ctx = nullptr;
    AVFrame* _frame = nullptr;
    AVPacket* _packet = nullptr;
    SwrContext* _swr = nullptr;
    int _swr_rate_hz = 0;

    std::vector<float> _pending; // samples not yet a whole frame
    bool _started = false;
    qint64 _origin_us = 0;        // capture time of sample 0
    qint64 _timeline_samples = 0; // samples placed on the timeline, _pending included
    QString _error;
};

} // namespace platform::media
