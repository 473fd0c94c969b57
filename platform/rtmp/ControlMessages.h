#pragma once

#include "RtmpMessage.h"

#include <QByteArrayView>
#include <cstdint>

namespace platform::rtmp {

// Builders and parsers of the protocol control messages (types 1, 2, 3, 5, 6)
// and the user control messages (type 4), all on chunk stream 2, stream 0.
class ControlMessages {
public:
    enum class PeerBandwidthLimit : std::uint8_t { HARD = 0, SOFT = 1, DYNAMIC = 2 };

    // User control events.
    static constexpr std::uint16_t STREAM_BEGIN = 0;
    static constexpr std::uint16_t STREAM_EOF = 1;
    static constexpr std::uint16_t STREAM_DRY = 2;
    static constexpr std::uint16_t SET_BUFFER_LENGTH = 3;
    static constexpr std::uint16_t STREAM_IS_RECORDED = 4;
    static constexpr std::uint16_t PING_REQUEST = 6;
    static constexpr std::uint16_t PING_RESPONSE = 7;

    struct UserControl {
        std::uint16_t event = 0;
        std::uint32_t value = 0; // the stream id, or the ping's timestamp
        std::uint32_t extra = 0; // the buffer length in ms for SET_BUFFER_LENGTH
    };
    struct PeerBandwidth {
        std::uint32_t window_bytes = 0;
        PeerBandwidthLimit limit = PeerBandwidthLimit::HARD;
    };

    static RtmpMessage set_chunk_size(std::uint32_t bytes);
    static RtmpMessage abort(std::uint32_t chunk_stream_id);
    static RtmpMessage acknowledgement(std::uint32_t sequence_bytes);
    static RtmpMessage window_ack_size(std::uint32_t window_bytes);
    static RtmpMessage set_peer_bandwidth(std::uint32_t window_bytes, PeerBandwidthLimit limit);
    static RtmpMessage user_control(const UserControl& event);
    static RtmpMessage stream_begin(std::uint32_t stream_id) {
        return user_control({STREAM_BEGIN, stream_id, 0});
    }
    static RtmpMessage ping_request(std::uint32_t timestamp_ms) {
        return user_control({PING_REQUEST, timestamp_ms, 0});
    }
    static RtmpMessage ping_response(std::uint32_t timestamp_ms) {
        return user_control({PING_RESPONSE, timestamp_ms, 0});
    }

    // The 32-bit value of types 1, 2, 3 and 5 (the top bit of a chunk size kept).
    static bool parse_u32(QByteArrayView payload, std::uint32_t& out);
    static bool parse_peer_bandwidth(QByteArrayView payload, PeerBandwidth& out);
    static bool parse_user_control(QByteArrayView payload, UserControl& out);
};

} // namespace platform::rtmp
