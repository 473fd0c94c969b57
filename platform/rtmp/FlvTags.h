#pragma once

// FLV framing, the same tags that RTMP carries as audio, video and data
// messages (and, without the file header, as an aggregate message's body):
//
//   file header:  "FLV" version(1) flags(1: 4 audio, 1 video) header size(4) = 9
//                 previous tag size(4) = 0
//   each tag:     type(1) data size(3) timestamp(3) timestamp high byte(1)
//                 stream id(3) = 0 | data | previous tag size(4) = 11 + data size

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace platform::rtmp {

struct FlvTag {
    std::uint8_t type = 0; // message_type::AUDIO, VIDEO or DATA_AMF0
    std::uint32_t timestamp_ms = 0;
    QByteArray data;
};

// Reads tags from bytes it does not own. A fault (a size past the end, an
// encrypted tag, a bad header) ends the reading; tags read before it stand.
class FlvReader {
public:
    enum class Framing : std::uint8_t { FILE = 1, TAGS_ONLY };

    explicit FlvReader(QByteArrayView bytes, Framing framing = Framing::FILE);

    // The next tag; false at the end or on a fault.
    bool next(FlvTag& out);
    bool failed() const { return !_error.isEmpty(); }
    const QString& error() const { return _error; }
    bool header_has_audio() const { return _flags & 0x04; }
    bool header_has_video() const { return _flags & 0x01; }

private:
    bool fail(const char* what);

    QByteArrayView _bytes;
    qsizetype _pos = 0;
    std::uint8_t _flags = 0;
    QString _error;
};

// Writes FLV files: a header, then tags.
class FlvWriter {
public:
    static QByteArray file_header(bool has_audio, bool has_video);
    static void append_tag(QByteArray& out, const FlvTag& tag);
};

// What the first bytes of an audio or video payload say about it.
struct MediaHeader {
    static constexpr std::uint8_t VIDEO_AVC = 7;
    static constexpr std::uint8_t AUDIO_AAC = 10;

    std::uint8_t codec = 0;       // video codec id, or audio sound format
    bool key_frame = false;       // video
    bool sequence_header = false; // AVC or AAC decoder configuration
    // False when the payload is too short to tell.
    static bool read_video(QByteArrayView payload, MediaHeader& out);
    static bool read_audio(QByteArrayView payload, MediaHeader& out);
};

} // namespace platform::rtmp
