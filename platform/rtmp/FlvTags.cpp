/*
 * Reads and writes FLV tags and looks into the first bytes of media payloads. The reader keeps a
 * position in the caller's bytes: the constructor moves it past the file header, and each
 * successful read moves it past one tag and its back pointer. The first fault is recorded and
 * stops all later reads.
 */
#include "FlvTags.h"

#include "Bytes.h"

namespace platform::rtmp {

using namespace bytes;

FlvReader::FlvReader(QByteArrayView bytes, Framing framing) : _bytes(bytes) {
    if (framing == Framing::TAGS_ONLY)
        return;
    ByteCursor c(bytes);
    QByteArrayView signature;
    std::uint8_t version = 0;
    std::uint32_t header_size = 0, first_back = 0;
    if (!c.bytes(3, signature) || signature != QByteArrayView("FLV") || !c.u8(version) || !c.u8(_flags) ||
        !c.u32be(header_size) || header_size < 9) {
        fail("not an FLV file");
        return;
    }
    // A header longer than 9 bytes is allowed and its extra part skipped. The first back pointer
    // must be present, but its value is not checked.
    if (!c.skip(header_size - 9) || !c.u32be(first_back)) {
        fail("truncated FLV header");
        return;
    }
    // The position is what the cursor has consumed: 13 bytes for a plain 9-byte header and its
    // back pointer.
    _pos = bytes.size() - static_cast<qsizetype>(c.remaining());
}

bool FlvReader::fail(const char* what) {
    // The first fault is kept. The result is false so that next() can return it directly.
    if (_error.isEmpty())
        _error = QString::fromLatin1(what);
    return false;
}

bool FlvReader::next(FlvTag& out) {
    if (failed() || _pos >= _bytes.size())
        return false;
    ByteCursor c(_bytes.sliced(_pos));
    std::uint8_t type = 0, ts_high = 0;
    std::uint32_t size = 0, ts = 0, stream = 0, back = 0;
    if (!c.u8(type) || !c.u24be(size) || !c.u24be(ts) || !c.u8(ts_high) || !c.u24be(stream))
        return fail("truncated tag header");
    if (type & 0x20)
        return fail("encrypted tag");
    QByteArrayView data;
    if (!c.bytes(size, data))
        return fail("tag runs past the end");
    // The back pointer may be missing after the last tag of a cut file.
    if (c.remaining() >= 4)
        c.u32be(back);
    else if (!c.at_end())
        return fail("truncated back pointer");
    out.type = type & 0x1f;
    // The high byte is stored after the low three: 0x000002 followed by 0x01 means 0x01000002.
    out.timestamp_ms = (std::uint32_t(ts_high) << 24) | ts;
    out.data = data.toByteArray();
    _pos = _bytes.size() - static_cast<qsizetype>(c.remaining());
    return true;
}

QByteArray FlvWriter::file_header(bool has_audio, bool has_video) {
    QByteArray out("FLV\x01", 4);
    put_u8(out, (has_audio ? 0x04 : 0) | (has_video ? 0x01 : 0));
    put_u32be(out, 9);
    put_u32be(out, 0);
    return out;
}

void FlvWriter::append_tag(QByteArray& out, const FlvTag& tag) {
    // The same size goes into the header, the copy and the back pointer, so they agree: 5 bytes of
    // data give a back pointer of 16.
    const auto size = static_cast<std::uint32_t>(tag.data.size()) & 0xffffff;
    put_u8(out, tag.type);
    put_u24be(out, size);
    put_u24be(out, tag.timestamp_ms & 0xffffff);
    put_u8(out, tag.timestamp_ms >> 24);
    put_u24be(out, 0);
    out.append(tag.data.constData(), size);
    put_u32be(out, 11 + size);
}

bool MediaHeader::read_video(QByteArrayView payload, MediaHeader& out) {
    if (payload.isEmpty())
        return false;
    const auto b = static_cast<std::uint8_t>(payload[0]);
    out.codec = b & 0x0f;
    // The high half is the frame type and the low half the codec: 0x17 is an AVC key frame.
    out.key_frame = (b >> 4) == 1;
    out.sequence_header = out.codec == VIDEO_AVC && payload.size() >= 2 && payload[1] == 0;
    return true;
}

bool MediaHeader::read_audio(QByteArrayView payload, MediaHeader& out) {
    if (payload.isEmpty())
        return false;
    // The sound format is in the high half: 0xaf gives 10, AAC.
    out.codec = static_cast<std::uint8_t>(payload[0]) >> 4;
    out.key_frame = false;
    out.sequence_header = out.codec == AUDIO_AAC && payload.size() >= 2 && payload[1] == 0;
    return true;
}

} // namespace platform::rtmp
