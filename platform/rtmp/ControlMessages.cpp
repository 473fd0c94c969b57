/*
 * Packs and unpacks the small fixed-layout payloads with which the two ends steer the connection
 * itself. The builders write big-endian fields and share one helper that puts the message on the
 * control chunk stream. The parsers read the same fields in the same order and return false when
 * the payload is too short.
 */
#include "ControlMessages.h"

#include "Bytes.h"

namespace platform::rtmp {

using namespace bytes;

namespace {
RtmpMessage control(std::uint8_t type, QByteArray payload) {
    // Timestamp and message stream id are both 0 for every message built here.
    return RtmpMessage{type, 0, 0, chunk_stream::CONTROL, std::move(payload)};
}
QByteArray u32(std::uint32_t v) {
    QByteArray b;
    put_u32be(b, v);
    return b;
}
} // namespace

RtmpMessage ControlMessages::set_chunk_size(std::uint32_t bytes) {
    // The top bit of the field must be zero, so it is cleared: 0x80000080 would be sent as 128.
    return control(message_type::SET_CHUNK_SIZE, u32(bytes & 0x7fffffff));
}

RtmpMessage ControlMessages::abort(std::uint32_t chunk_stream_id) {
    return control(message_type::ABORT, u32(chunk_stream_id));
}

RtmpMessage ControlMessages::acknowledgement(std::uint32_t sequence_bytes) {
    return control(message_type::ACKNOWLEDGEMENT, u32(sequence_bytes));
}

RtmpMessage ControlMessages::window_ack_size(std::uint32_t window_bytes) {
    return control(message_type::WINDOW_ACK_SIZE, u32(window_bytes));
}

RtmpMessage ControlMessages::set_peer_bandwidth(std::uint32_t window_bytes, PeerBandwidthLimit limit) {
    QByteArray b = u32(window_bytes);
    put_u8(b, static_cast<std::uint8_t>(limit));
    return control(message_type::SET_PEER_BANDWIDTH, b);
}

RtmpMessage ControlMessages::user_control(const UserControl& event) {
    QByteArray b;
    put_u16be(b, event.event);
    put_u32be(b, event.value);
    // This event alone has a second value, which makes its payload 10 bytes instead of 6.
    if (event.event == SET_BUFFER_LENGTH)
        put_u32be(b, event.extra);
    return control(message_type::USER_CONTROL, b);
}

bool ControlMessages::parse_u32(QByteArrayView payload, std::uint32_t& out) {
    ByteCursor c(payload);
    return c.u32be(out);
}

bool ControlMessages::parse_peer_bandwidth(QByteArrayView payload, PeerBandwidth& out) {
    ByteCursor c(payload);
    std::uint8_t limit = 0;
    // The limit is checked before the cast, so the enum holds only its three named values. The
    // window is stored earlier, so it may have changed even when this returns false.
    if (!c.u32be(out.window_bytes) || !c.u8(limit) || limit > 2)
        return false;
    out.limit = static_cast<PeerBandwidthLimit>(limit);
    return true;
}

bool ControlMessages::parse_user_control(QByteArrayView payload, UserControl& out) {
    ByteCursor c(payload);
    if (!c.u16be(out.event) || !c.u32be(out.value))
        return false;
    // Resets what an earlier event may have left in a reused struct.
    out.extra = 0;
    if (out.event == SET_BUFFER_LENGTH && !c.u32be(out.extra))
        return false;
    return true;
}

} // namespace platform::rtmp
