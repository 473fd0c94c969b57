#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace platform::rtmp {

// The kinds of RTMP message, as their type ids on the wire.
namespace message_type {
inline constexpr std::uint8_t SET_CHUNK_SIZE = 1;
inline constexpr std::uint8_t ABORT = 2;
inline constexpr std::uint8_t ACKNOWLEDGEMENT = 3;
inline constexpr std::uint8_t USER_CONTROL = 4;
inline constexpr std::uint8_t WINDOW_ACK_SIZE = 5;
inline constexpr std::uint8_t SET_PEER_BANDWIDTH = 6;
inline constexpr std::uint8_t AUDIO = 8;
inline constexpr std::uint8_t VIDEO = 9;
inline constexpr std::uint8_t DATA_AMF3 = 15;
inline constexpr std::uint8_t SHARED_OBJECT_AMF3 = 16;
inline constexpr std::uint8_t COMMAND_AMF3 = 17;
inline constexpr std::uint8_t DATA_AMF0 = 18;
inline constexpr std::uint8_t SHARED_OBJECT_AMF0 = 19;
inline constexpr std::uint8_t COMMAND_AMF0 = 20;
inline constexpr std::uint8_t AGGREGATE = 22;
} // namespace message_type

// The chunk streams this stack sends on. Only 2 is fixed by the protocol.
namespace chunk_stream {
inline constexpr std::uint32_t CONTROL = 2;
inline constexpr std::uint32_t COMMAND = 3;
inline constexpr std::uint32_t AUDIO = 4;
inline constexpr std::uint32_t STREAM_DATA = 5;
inline constexpr std::uint32_t VIDEO = 6;
} // namespace chunk_stream

// One whole message, as it goes into the chunk writer or comes out of the reader.
struct RtmpMessage {
    std::uint8_t type = 0;
    std::uint32_t timestamp_ms = 0;
    std::uint32_t stream_id = 0;       // the message stream; 0 is the connection's
    std::uint32_t chunk_stream_id = 0; // 2..65599
    QByteArray payload;

    bool operator==(const RtmpMessage&) const = default;

    static RtmpMessage audio(std::uint32_t stream_id, std::uint32_t timestamp_ms, QByteArray payload);
    static RtmpMessage video(std::uint32_t stream_id, std::uint32_t timestamp_ms, QByteArray payload);

    // The messages inside an aggregate message, with their timestamps moved to
    // the aggregate's; empty with *ok false when the body is malformed.
    static std::vector<RtmpMessage> split_aggregate(const RtmpMessage& aggregate, bool* ok = nullptr);
};

} // namespace platform::rtmp
