#pragma once

// The chunk layer, reading. Each chunk:
//
//   +--------------+----------------+--------------------+------------+
//   | basic header | message header | extended timestamp | chunk data |
//   +--------------+----------------+--------------------+------------+
//
//   basic header   fmt(2 bits) csid(6 bits)           csid 2..63
//                  fmt 0 | csid-64 (1 byte)            csid 64..319
//                  fmt 1 | csid-64 (2 bytes, LE)       csid 64..65599
//   message header fmt 0: timestamp(3) length(3) type(1) stream id(4, LE)
//                  fmt 1: delta(3) length(3) type(1)       same stream
//                  fmt 2: delta(3)                         same length, type
//                  fmt 3: nothing                          a message's next chunk,
//                                                          or all as the last one
//   A timestamp or delta of 0xffffff means that the real one follows in four
//   bytes; they come again in the type-3 chunks of that message.
//
// Messages of several chunk streams may interleave chunk by chunk. Set Chunk
// Size and Abort take effect here, as soon as they are read.

#include "RtmpMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace platform::rtmp {

// What a peer may make us hold.
struct ChunkLimits {
    std::uint32_t max_message_bytes = 4u << 20;
    // Declared lengths of all messages under way, over every chunk stream.
    std::uint32_t max_pending_bytes = 8u << 20;
    std::uint32_t max_chunk_streams = 64;
};

class ChunkReader {
public:
    static constexpr std::uint32_t DEFAULT_CHUNK_SIZE = 128;
    static constexpr std::uint32_t MAX_CHUNK_SIZE = 0x7fffffff;

    explicit ChunkReader(ChunkLimits limits = {});

    // Takes bytes from the peer and appends every message that they complete,
    // in the order completed. False on a fault, and from then on (error()).
    bool feed(QByteArrayView bytes, std::vector<RtmpMessage>& out);

    bool failed() const { return !_error.isEmpty(); }
    const QString& error() const { return _error; }
    std::uint32_t chunk_size() const { return _chunk_size; }
    std::uint64_t bytes_read() const { return _bytes_read; }
    // A message or a chunk has begun and not ended.
    bool in_message() const { return !_buffer.isEmpty() || _pending_bytes > 0; }

private:
    struct Stream {
        bool has_header = false;
        bool in_progress = false;
        bool extended = false; // the last header's timestamp field was 0xffffff
        std::uint8_t type = 0;
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::uint32_t length = 0;
        std::uint32_t stream_id = 0;
        std::uint32_t extended_value = 0;
        QByteArray payload;
    };

    // One chunk from the front of the bytes: its size, 0 when more bytes are
    // needed, -1 on a fault.
    qsizetype chunk(const std::uint8_t* p, std::size_t n, std::vector<RtmpMessage>& out);
    qsizetype parse(const std::uint8_t* p, std::size_t n, std::vector<RtmpMessage>& out);
    void control(const RtmpMessage& m);
    qsizetype fail(const QString& what);

    ChunkLimits _limits;
    std::uint32_t _chunk_size = DEFAULT_CHUNK_SIZE;
    std::uint64_t _bytes_read = 0;
    std::uint64_t _pending_bytes = 0;
    std::map<std::uint32_t, Stream> _streams;
    QByteArray _buffer; // the start of a chunk that is not all in yet
    QString _error;
};

} // namespace platform::rtmp
