/*
 * Rebuilds messages from a byte stream that may be cut anywhere. feed() hands the bytes to
 * parse(), which calls chunk() until the input runs out or holds only part of a chunk; that rest
 * waits in _buffer for the next call. chunk() keeps headers and partial payloads per chunk stream
 * and changes that state only once a chunk is complete, so an incomplete one can be parsed again
 * from its start. Finished messages go to the caller and through control(), which may change the
 * chunk size for the very next chunk. The first fault is final.
 */
#include "ChunkReader.h"

#include <algorithm>

namespace platform::rtmp {

namespace {
// Indexed by fmt: 11 is timestamp 3, length 3, type 1 and stream id 4; each later format leaves
// out trailing fields.
constexpr int MESSAGE_HEADER_BYTES[4] = {11, 7, 3, 0};

std::uint32_t be24(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}
} // namespace

ChunkReader::ChunkReader(ChunkLimits limits) : _limits(limits) {}

// Keeps the first error and returns -1 so that callers can return the call itself.
qsizetype ChunkReader::fail(const QString& what) {
    if (_error.isEmpty())
        _error = what;
    return -1;
}

// Messages completed before a fault in the same call stay in out, even though the result is false.
bool ChunkReader::feed(QByteArrayView bytes, std::vector<RtmpMessage>& out) {
    if (failed())
        return false;
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto n = static_cast<std::size_t>(bytes.size());
    if (_buffer.isEmpty()) {
        // The usual case: parse straight from the caller's bytes, keep the tail.
        const qsizetype used = parse(in, n, out);
        if (used < 0)
            return false;
        // When everything was used this appends nothing, so the next call can again parse without
        // buffering.
        _buffer.append(reinterpret_cast<const char*>(in) + used, static_cast<qsizetype>(n) - used);
        return true;
    }
    _buffer.append(bytes);
    const qsizetype used = parse(reinterpret_cast<const std::uint8_t*>(_buffer.constData()),
                                 static_cast<std::size_t>(_buffer.size()), out);
    if (used < 0)
        return false;
    _buffer.remove(0, used);
    return true;
}

qsizetype ChunkReader::parse(const std::uint8_t* p, std::size_t n, std::vector<RtmpMessage>& out) {
    std::size_t used = 0;
    while (used < n) {
        const qsizetype c = chunk(p + used, n - used, out);
        if (c < 0)
            return -1;
        // Zero means an incomplete chunk. Any other success is at least 1, the basic header, so
        // the loop always advances.
        if (c == 0)
            break;
        used += static_cast<std::size_t>(c);
        // Counts complete chunks only; bytes waiting in _buffer are added when their chunk
        // completes.
        _bytes_read += static_cast<std::uint64_t>(c);
    }
    return static_cast<qsizetype>(used);
}

// Needs n of at least 1, which the loop in parse() ensures.
qsizetype ChunkReader::chunk(const std::uint8_t* p, std::size_t n, std::vector<RtmpMessage>& out) {
    const std::uint8_t fmt = p[0] >> 6;
    std::uint32_t csid = p[0] & 0x3f;
    std::size_t pos = 1;
    if (csid == 0) {
        if (n < 2)
            return 0;
        csid = 64 + p[1];
        pos = 2;
    } else if (csid == 1) {
        if (n < 3)
            return 0;
        // The low byte comes first: bytes 0x10 and 0x01 give 64 + 16 + 256 = 336.
        csid = 64 + p[1] + (std::uint32_t(p[2]) << 8);
        pos = 3;
    }
    if (n < pos + MESSAGE_HEADER_BYTES[fmt])
        return 0;

    auto it = _streams.find(csid);
    // Formats 1 to 3 inherit fields, so they need an earlier header on the same chunk stream.
    if (fmt != 0 && (it == _streams.end() || !it->second.has_header))
        return fail(QStringLiteral("chunk stream %1 continues without a header").arg(csid));
    const Stream* known = it == _streams.end() ? nullptr : &it->second;
    const bool continuing = known && known->in_progress;
    // Inside a message only format 3 is accepted, since any other would replace the length that
    // the partial payload is measured against.
    if (continuing && fmt != 3)
        return fail(QStringLiteral("new message on chunk stream %1 before the last one ended").arg(csid));

    // Work on a copy of the header fields: nothing changes until the chunk is all in.
    Stream h;
    if (known) {
        h.type = known->type;
        h.timestamp = known->timestamp;
        h.delta = known->delta;
        h.length = known->length;
        h.stream_id = known->stream_id;
        h.extended = known->extended;
        h.extended_value = known->extended_value;
    }
    const std::uint8_t* m = p + pos;
    std::uint32_t field = 0;
    if (fmt <= 2)
        field = be24(m);
    if (fmt <= 1) {
        h.length = be24(m + 3);
        h.type = m[6];
    }
    if (fmt == 0)
        h.stream_id = le32(m + 7);
    pos += MESSAGE_HEADER_BYTES[fmt];

    if (fmt <= 2) {
        h.extended = field == 0xffffff;
        if (h.extended) {
            if (n < pos + 4)
                return 0;
            field = be32(p + pos);
            h.extended_value = field;
            pos += 4;
        }
        // Format 0 is absolute, the others add, modulo 2^32. After timestamp 1000, a delta of 20
        // gives 1020, and a type-3 chunk that starts another message gives 1040.
        if (fmt == 0)
            h.timestamp = field;
        else
            h.timestamp += field;
        // A later type-3 header that starts a message adds this again (for
        // type 0 that is its timestamp, as the protocol says).
        h.delta = field;
    } else if (h.extended) {
        if (!continuing) {
            if (n < pos + 4)
                return 0;
            h.delta = be32(p + pos);
            pos += 4;
        } else {
            // Peers differ on repeating it inside a message: take it when it is there.
            if (n < pos + 4)
                return 0;
            if (be32(p + pos) == h.extended_value)
                pos += 4;
        }
    }
    if (fmt == 3 && !continuing)
        h.timestamp += h.delta;

    // The limits are checked once per message, on its declared length, before waiting for payload
    // or reserving memory. The pending sum is 64-bit and cannot wrap. Stream entries are not
    // erased, so the stream cap counts the distinct ids used so far, idle ones included.
    if (!continuing) {
        if (h.length > _limits.max_message_bytes)
            return fail(QStringLiteral("message of %1 bytes is over the cap of %2")
                            .arg(h.length)
                            .arg(_limits.max_message_bytes));
        if (_pending_bytes + h.length > _limits.max_pending_bytes)
            return fail(QStringLiteral("too many bytes of unfinished messages"));
        if (!known && _streams.size() >= _limits.max_chunk_streams)
            return fail(QStringLiteral("too many chunk streams"));
    }
    const std::uint32_t have = continuing ? static_cast<std::uint32_t>(known->payload.size()) : 0;
    // A 300-byte message at chunk size 128 arrives as 128, 128 and 44. The subtraction cannot go
    // below zero, because a message in progress holds less than its length. A zero-length message
    // takes 0 and completes at once.
    const std::uint32_t take = std::min(_chunk_size, h.length - have);
    if (n < pos + take)
        return 0;

    // The whole chunk is here: commit.
    Stream& s = known ? it->second : _streams[csid];
    if (!continuing) {
        s.payload = QByteArray();
        s.payload.reserve(h.length);
        _pending_bytes += h.length;
    }
    s.has_header = true;
    s.type = h.type;
    s.timestamp = h.timestamp;
    s.delta = h.delta;
    s.length = h.length;
    s.stream_id = h.stream_id;
    s.extended = h.extended;
    s.extended_value = h.extended_value;
    s.in_progress = true;
    s.payload.append(reinterpret_cast<const char*>(p + pos), take);
    pos += take;

    // The full declared length was added at the start, so the full length is released here. The
    // payload is reset because it was moved from. control() runs before the next chunk is parsed,
    // which is when a new chunk size must already apply.
    if (static_cast<std::uint32_t>(s.payload.size()) == s.length) {
        s.in_progress = false;
        _pending_bytes -= s.length;
        out.push_back(RtmpMessage{s.type, s.timestamp, s.stream_id, csid, std::move(s.payload)});
        s.payload = QByteArray();
        control(out.back());
        if (failed())
            return -1;
    }
    return static_cast<qsizetype>(pos);
}

void ChunkReader::control(const RtmpMessage& m) {
    if (m.type != message_type::SET_CHUNK_SIZE && m.type != message_type::ABORT)
        return;
    if (m.payload.size() < 4) {
        fail(QStringLiteral("control message of type %1 is too short").arg(m.type));
        return;
    }
    const std::uint32_t value = be32(reinterpret_cast<const std::uint8_t*>(m.payload.constData()));
    if (m.type == message_type::SET_CHUNK_SIZE) {
        // The top bit must be clear; 0 would make no progress.
        if (value == 0 || value > MAX_CHUNK_SIZE) {
            fail(QStringLiteral("chunk size %1 is out of range").arg(value));
            return;
        }
        _chunk_size = value;
        return;
    }
    // Here the value is a chunk stream id. An abort for an unknown or idle stream is ignored. Only
    // the partial payload goes; the header fields stay, so later chunks can still inherit from
    // them.
    auto it = _streams.find(value);
    if (it == _streams.end() || !it->second.in_progress)
        return;
    _pending_bytes -= it->second.length;
    it->second.in_progress = false;
    it->second.payload = QByteArray();
}

} // namespace platform::rtmp
