#pragma once

#include "RtmpMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <map>

namespace platform::rtmp {

// The chunk layer, writing (the chunk header is drawn in ChunkReader.h). Each
// message goes out whole, its chunks one after another, with the smallest
// header that the last message on its chunk stream allows:
//   type 0  first on the chunk stream, another message stream, or time went back
//   type 1  another length or message type
//   type 2  another delta, or the last header was type 0 (peers read a type-3
//           header after a type 0 differently, so that case is avoided)
//   type 3  the same length, type and delta; and every later chunk of a message
class ChunkWriter {
public:
    static constexpr std::uint32_t DEFAULT_CHUNK_SIZE = 128;

    // Appends the message's chunks to out. Its chunk stream id must be 2..65599.
    void write(const RtmpMessage& message, QByteArray& out);
    void write(std::uint32_t chunk_stream_id, std::uint8_t type, std::uint32_t timestamp_ms,
               std::uint32_t stream_id, QByteArrayView payload, QByteArray& out);

    // The size of the chunks written from now on. The caller sends the Set
    // Chunk Size message first, at the old size.
    void set_chunk_size(std::uint32_t bytes) { _chunk_size = bytes ? bytes : 1; }
    std::uint32_t chunk_size() const { return _chunk_size; }
    // After an Abort of that chunk stream the next message starts afresh.
    void forget(std::uint32_t chunk_stream_id) { _streams.erase(chunk_stream_id); }

private:
    struct Last {
        std::uint8_t fmt = 0;
        std::uint8_t type = 0;
        std::uint32_t timestamp = 0;
        std::uint32_t delta = 0;
        std::uint32_t length = 0;
        std::uint32_t stream_id = 0;
    };

    static void basic_header(QByteArray& out, std::uint8_t fmt, std::uint32_t csid);

    std::uint32_t _chunk_size = DEFAULT_CHUNK_SIZE;
    std::map<std::uint32_t, Last> _streams;
};

} // namespace platform::rtmp
