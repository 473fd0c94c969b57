/*
 * Records from an audio device and passes the sound on as 16-bit mono pieces, each with the time
 * of its first sample. apply_rate settles _format, open starts a source with it, and on_ready_read
 * drains, converts and hands on. _source exists from open to close, even if starting failed and
 * left _io null.
 */
#include "QtMicrophone.h"

#include "MediaClock.h"

#include "platform/Diagnostics.h"

#include <algorithm>
#include <cstring>

namespace platform::media {

QtMicrophone::QtMicrophone(const QAudioDevice& device, QObject* parent)
    : Microphone(parent), _device(device) {
    set_rate(rate());
}

QtMicrophone::~QtMicrophone() {
    close();
}

int QtMicrophone::apply_rate(int rate_hz) {
    QAudioFormat wanted;
    wanted.setSampleRate(rate_hz);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    _format = _device.isFormatSupported(wanted) ? wanted : _device.preferredFormat();
    if (_format != wanted)
        Diagnostics::write({QStringLiteral("microphone format"), name(), QString::number(rate_hz),
                            QStringLiteral("not offered, using"), QString::number(_format.sampleRate())});
    // A source keeps the format it was made with, so one already open is replaced.
    if (_source) {
        close();
        open();
    }
    return _format.sampleRate();
}

void QtMicrophone::start_capture() {
    open();
}

void QtMicrophone::stop_capture() {
    close();
}

void QtMicrophone::open() {
    _source = std::make_unique<QAudioSource>(_device, _format);
    _io = _source->start();
    if (!_io) {
        Diagnostics::write({QStringLiteral("microphone error"), name(), QString::number(_source->error())});
        return;
    }
    connect(_io, &QIODevice::readyRead, this, &QtMicrophone::on_ready_read);
}

void QtMicrophone::close() {
    if (!_source)
        return;
    // Disconnected before the stop, so that no late readyRead calls in during the shutdown.
    if (_io)
        disconnect(_io, nullptr, this, nullptr);
    _source->stop();
    _io = nullptr;
    _source.reset();
}

void QtMicrophone::on_ready_read() {
    if (!_io)
        return;
    const QByteArray samples = to_mono16(_io->readAll());
    if (samples.isEmpty())
        return;
    // The piece ends now; its first sample is older by its length.
    const qint64 length_us = qint64(samples.size() / 2) * 1000000 / std::max(_format.sampleRate(), 1);
    // For example, 960 bytes at 48000 Hz are 480 samples or 10000 us, so the stamp lies 10 ms
    // before now.
    hand_on(samples, MediaClock::now_us() - length_us);
}

QByteArray QtMicrophone::to_mono16(const QByteArray& bytes) const {
    const int channels = std::max(_format.channelCount(), 1);
    const int sample_bytes = _format.bytesPerSample();
    // Nothing to convert; an odd last byte is cut off.
    if (channels == 1 && _format.sampleFormat() == QAudioFormat::Int16)
        return bytes.left(bytes.size() / 2 * 2);
    // An unknown sample format has a size of 0, which would divide by zero below.
    if (sample_bytes <= 0)
        return {};
    // Whole frames only: 20 bytes of stereo float make 2 frames of 8, and the last 4 are dropped.
    const qsizetype frames = bytes.size() / (qsizetype(sample_bytes) * channels);
    QByteArray out(frames * 2, Qt::Uninitialized);
    const char* in = bytes.constData();
    for (qsizetype f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            const char* at = in + (f * channels + c) * sample_bytes;
            sum += _format.normalizedSampleValue(at);
        }
        // The channels are averaged: 0.5 and 0.25 give 0.375, stored as 12287. Float samples may
        // exceed 1, and unclamped they would not fit 16 bits.
        const double value = std::clamp(sum / channels, -1.0, 1.0);
        const auto sample = static_cast<qint16>(value * 32767);
        std::memcpy(out.data() + 2 * f, &sample, 2);
    }
    return out;
}

} // namespace platform::media
