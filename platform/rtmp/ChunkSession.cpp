/*
 * Sits between the raw bytes and the application and deals with protocol control on its own.
 * feed() lets the reader split the input into messages, answers or records the control ones and
 * passes the rest on. Replies and the caller's messages all go through send() into one output
 * buffer, in call order, until take_output() collects them.
 */
#include "ChunkSession.h"

#include <algorithm>

namespace platform::rtmp {

ChunkSession::ChunkSession(ChunkLimits limits) : _reader(limits) {}

bool ChunkSession::feed(QByteArrayView bytes, std::vector<RtmpMessage>& out) {
    _incoming.clear();
    // On a fault, messages that the reader completed earlier in this call are not passed on.
    if (!_reader.feed(bytes, _incoming))
        return false;
    for (RtmpMessage& m : _incoming) {
        if (m.type <= message_type::SET_PEER_BANDWIDTH)
            control(m, out);
        else
            out.push_back(std::move(m));
    }
    _incoming.clear();
    // A window of 0 turns acknowledgements off. At most one is sent per call, however many windows
    // the bytes span, and it covers everything read so far.
    if (_ack_window > 0 && _reader.bytes_read() - _acknowledged_at >= _ack_window) {
        _acknowledged_at = _reader.bytes_read();
        // The sequence number wraps at 32 bits.
        send(ControlMessages::acknowledgement(static_cast<std::uint32_t>(_acknowledged_at)));
    }
    return true;
}

void ChunkSession::control(const RtmpMessage& m, std::vector<RtmpMessage>& out) {
    std::uint32_t value = 0;
    switch (m.type) {
    case message_type::ACKNOWLEDGEMENT:
        if (ControlMessages::parse_u32(m.payload, value))
            _peer_acknowledged = value;
        return;
    case message_type::WINDOW_ACK_SIZE:
        if (ControlMessages::parse_u32(m.payload, value))
            _ack_window = value;
        return;
    case message_type::SET_PEER_BANDWIDTH: {
        ControlMessages::PeerBandwidth bw;
        if (!ControlMessages::parse_peer_bandwidth(m.payload, bw))
            return;
        _peer_bandwidth = bw.window_bytes;
        // Answers only if the window differs from the one last announced, so a repeated request
        // brings no duplicate.
        if (bw.window_bytes != _announced_window)
            send_window_ack_size(bw.window_bytes);
        return;
    }
    case message_type::USER_CONTROL: {
        ControlMessages::UserControl uc;
        // Pings are answered here with the same value and stay hidden from the caller; other user
        // control messages are passed on.
        if (ControlMessages::parse_user_control(m.payload, uc) && uc.event == ControlMessages::PING_REQUEST) {
            send(ControlMessages::ping_response(uc.value));
            return;
        }
        out.push_back(m);
        return;
    }
    default:
        // Set Chunk Size and Abort: the reader has applied them.
        return;
    }
}

void ChunkSession::send(const RtmpMessage& message) {
    _writer.write(message, _output);
}

void ChunkSession::set_chunk_size(std::uint32_t bytes) {
    bytes = std::clamp<std::uint32_t>(bytes, 1, ChunkReader::MAX_CHUNK_SIZE);
    // The announcement must be written before the writer switches, because the peer still reads it
    // with the old chunk size.
    send(ControlMessages::set_chunk_size(bytes));
    _writer.set_chunk_size(bytes);
}

void ChunkSession::send_window_ack_size(std::uint32_t window_bytes) {
    _announced_window = window_bytes;
    send(ControlMessages::window_ack_size(window_bytes));
}

void ChunkSession::send_peer_bandwidth(std::uint32_t window_bytes,
                                       ControlMessages::PeerBandwidthLimit limit) {
    send(ControlMessages::set_peer_bandwidth(window_bytes, limit));
}

void ChunkSession::send_abort(std::uint32_t chunk_stream_id) {
    send(ControlMessages::abort(chunk_stream_id));
    _writer.forget(chunk_stream_id);
}

QByteArray ChunkSession::take_output() {
    QByteArray out;
    // The swap leaves the buffer empty, so each byte is handed out once.
    out.swap(_output);
    return out;
}

} // namespace platform::rtmp
