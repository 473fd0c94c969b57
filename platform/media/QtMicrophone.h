#pragma once

#include "Microphone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <memory>

namespace platform::media {

// A device microphone through Qt Multimedia. It asks for 16-bit mono at the
// rate set; a device that cannot give that is opened in its preferred format,
// whose rate then is the microphone's, and its samples are brought to 16-bit
// mono here.
class QtMicrophone : public Microphone {
    Q_OBJECT
public:
    explicit QtMicrophone(const QAudioDevice& device, QObject* parent = nullptr);
    ~QtMicrophone() override;

    QString name() const override { return _device.description(); }

protected:
    int apply_rate(int rate_hz) override;
    void start_capture() override;
    void stop_capture() override;

private:
    void open();
    void close();
    void on_ready_read();
    QByteArray to_mono16(const QByteArray& bytes) const;

    QAudioDevice _device;
    QAudioFormat _format;
    std::unique_ptr<QAudioSource> _source;
    QIODevice* _io = nullptr; // owned by _source
};

} // namespace platform::media
