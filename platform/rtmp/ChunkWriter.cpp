/*
 * Splits messages into chunks and appends them to the caller's buffer. For each chunk stream it
 * remembers what the last message's header said, so that the next header can leave out what has
 * not changed. That memory is updated by each write, so the output must reach the peer complete
 * and in the order written.
 */
#include "ChunkWriter.h"

#include "Bytes.h"

#include <algorithm>

namespace platform::rtmp {

using namespace bytes;

void ChunkWriter::basic_header(QByteArray& out, std::uint8_t fmt, std::uint32_t csid) {
    // Ids up to 63 fit in the first byte, ids up to 319 take one more, and larger ones take two
    // with the low byte first: 1000 - 64 = 936 is written as 0xa8, 0x03.
    if (csid < 64) {
        put_u8(out, (fmt << 6) | csid);
    } else if (csid < 320) {
        put_u8(out, fmt << 6);
        put_u8(out, csid - 64);
    } else {
        put_u8(out, (fmt << 6) | 1);
        put_u8(out, (csid - 64) & 0xff);
        put_u8(out, (csid - 64) >> 8);
    }
}

void ChunkWriter::write(const RtmpMessage& m, QByteArray& out) {
    write(m.chunk_stream_id, m.type, m.timestamp_ms, m.stream_id, m.payload, out);
}

void ChunkWriter::write(std::uint32_t csid, std::uint8_t type, std::uint32_t timestamp,
                        std::uint32_t stream_id, QByteArrayView payload, QByteArray& out) {
    csid = std::clamp<std::uint32_t>(csid, 2, 65599);
    const auto length = static_cast<std::uint32_t>(payload.size());
    auto it = _streams.find(csid);
    std::uint8_t fmt = 0;
    std::uint32_t delta = 0;
    if (it != _streams.end()) {
        const Last& last = it->second;
        // Unsigned subtraction keeps a wrapped clock going forwards: from 0xfffffff0 to 0x10 the
        // delta is 0x20. A set top bit counts as going back.
        delta = timestamp - last.timestamp;
        const bool backwards = static_cast<std::int32_t>(delta) < 0;
        if (last.stream_id != stream_id || backwards)
            fmt = 0;
        else if (last.length != length || last.type != type)
            fmt = 1;
        else if (last.delta != delta || last.fmt == 0)
            fmt = 2;
        else
            fmt = 3;
    }
    const std::uint32_t field = fmt == 0 ? timestamp : delta;
    // 0xffffff in the short field announces the 32-bit one, so a value of exactly 0xffffff must be
    // extended too.
    const bool extended = field >= 0xffffff;

    out.reserve(out.size() + payload.size() + 18 + (payload.size() / _chunk_size) * 8);
    basic_header(out, fmt, csid);
    if (fmt <= 2)
        put_u24be(out, extended ? 0xffffff : field);
    if (fmt <= 1) {
        put_u24be(out, length);
        put_u8(out, type);
    }
    if (fmt == 0)
        put_u32le(out, stream_id);
    if (extended)
        put_u32be(out, field);

    std::uint32_t sent = 0;
    // An empty payload still leaves the loop after its header. At chunk size 128, 300 bytes go out
    // as 128, 128 and 44.
    for (;;) {
        const std::uint32_t piece = std::min(_chunk_size, length - sent);
        out.append(payload.data() + sent, piece);
        sent += piece;
        if (sent >= length)
            break;
        basic_header(out, 3, csid);
        if (extended)
            put_u32be(out, field);
    }

    Last& last = _streams[csid];
    last.fmt = fmt;
    last.type = type;
    last.timestamp = timestamp;
    last.delta = fmt == 0 ? 0 : delta;
    last.length = length;
    last.stream_id = stream_id;
}

} // namespace platform::rtmp
