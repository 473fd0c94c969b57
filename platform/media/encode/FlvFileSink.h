#pragma once

#include "platform/rtmp/FlvTags.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace platform::media {

// Writes tags into an FLV file, so that the pipeline can be checked without
// a network. Tags go to the file as they come; close() flushes.
class FlvFileSink {
public:
    static constexpr qsizetype MAX_TAG_BYTES = 0xffffff; // the tag header's 24-bit size

    FlvFileSink(const QString& path, bool has_audio, bool has_video);
    ~FlvFileSink();
    FlvFileSink(const FlvFileSink&) = delete;
    FlvFileSink& operator=(const FlvFileSink&) = delete;

    bool is_open() const { return _file.isOpen(); }
    const QString& error() const { return _error; }
    // False, and nothing written, for a tag too long for FLV (the file stays
    // good) or a failed write (the file is closed).
    bool write(const rtmp::FlvTag& tag);
    // False when a write or the flush failed.
    bool close();

private:
    bool fail(const QString& what);

    QFile _file;
    QByteArray _buffer;
    QString _error;
    bool _failed = false;
};

} // namespace platform::media
