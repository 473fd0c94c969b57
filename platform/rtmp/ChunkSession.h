#pragma once

#include "ChunkReader.h"
#include "ChunkWriter.h"
#include "ControlMessages.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace platform::rtmp {

// Both directions of one connection's chunk layer after the handshake, client
// or server alike. It answers what the protocol itself asks for: it sends an
// acknowledgement each time the peer's window of bytes has come in, answers a
// ping request, and answers a peer bandwidth that differs from the window it
// last announced. Everything else goes up. Bytes to send pile up in output().
class ChunkSession {
public:
    explicit ChunkSession(ChunkLimits limits = {});

    // Bytes from the peer. Appends the messages for the layers above: all but
    // the protocol control messages and ping requests. False on a fault.
    bool feed(QByteArrayView bytes, std::vector<RtmpMessage>& out);

    void send(const RtmpMessage& message);
    // Sends Set Chunk Size and writes later messages in chunks of that size.
    void set_chunk_size(std::uint32_t bytes);
    void send_window_ack_size(std::uint32_t window_bytes);
    void send_peer_bandwidth(std::uint32_t window_bytes, ControlMessages::PeerBandwidthLimit limit);
    void send_abort(std::uint32_t chunk_stream_id);

    // What is to be sent, taken away.
    QByteArray take_output();
    bool has_output() const { return !_output.isEmpty(); }

    bool failed() const { return _reader.failed(); }
    const QString& error() const { return _reader.error(); }
    // A message from the peer is under way.
    bool receiving() const { return _reader.in_message(); }
    std::uint64_t bytes_received() const { return _reader.bytes_read(); }
    std::uint32_t peer_chunk_size() const { return _reader.chunk_size(); }
    std::uint32_t chunk_size() const { return _writer.chunk_size(); }
    // The window after which the peer wants an acknowledgement (0: none asked).
    std::uint32_t ack_window() const { return _ack_window; }
    std::uint32_t peer_bandwidth() const { return _peer_bandwidth; }
    // What the peer last acknowledged having received from us.
    std::uint32_t peer_acknowledged() const { return _peer_acknowledged; }

private:
    void control(const RtmpMessage& m, std::vector<RtmpMessage>& out);

    ChunkReader _reader;
    ChunkWriter _writer;
    QByteArray _output;
    std::vector<RtmpMessage> _incoming;
    std::uint32_t _ack_window = 0;
    std::uint64_t _acknowledged_at = 0;
    std::uint32_t _announced_window = 0;
    std::uint32_t _peer_bandwidth = 0;
    std::uint32_t _peer_acknowledged = 0;
};

} // namespace platform::rtmp
