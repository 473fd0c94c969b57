#pragma once

#include "platform/rtmp/FlvTags.h"

#include <QFile>
#include <QString>

namespace devsite {

// What the site tells of a recording.
struct RecordingInfo {
    QString path;
    int broadcast = 0;
    int number = 0; // per stream name, from 1
    qint64 bytes = 0;
    bool open = false;
};

// One publish written as an FLV file, its timestamps from 0. Past MAX_BYTES,
// or after a write fails, it takes no more and closes what it has.
class FlvRecording {
public:
    static constexpr qint64 MAX_BYTES = qint64(1) << 30;

    FlvRecording(QString path, int broadcast, int number);
    ~FlvRecording();
    FlvRecording(const FlvRecording&) = delete;
    FlvRecording& operator=(const FlvRecording&) = delete;

    bool open(QString* error);
    // type: message_type::AUDIO, VIDEO or DATA_AMF0 (a script tag).
    void add(std::uint8_t type, std::uint32_t timestamp_ms, const QByteArray& data);
    void close();

    RecordingInfo info() const;

private:
    QFile _file;
    int _broadcast = 0;
    int _number = 0;
    qint64 _bytes = 0;
    bool _has_base = false;
    std::uint32_t _base_ms = 0;
};

} // namespace devsite
