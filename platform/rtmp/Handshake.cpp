#include "Handshake.h"

#include "Bytes.h"

#include <QRandomGenerator>
#include <algorithm>

namespace platform::rtmp {

using namespace bytes;

Handshake::Handshake(Role role, std::uint32_t time_ms, QByteArray random_bytes)
    : _role(role), _time_ms(time_ms) {
    constexpr int RANDOM_BYTES = PACKET_BYTES - 8;
    if (random_bytes.size() != RANDOM_BYTES) {
        random_bytes.resize(RANDOM_BYTES);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(random_bytes.data()),
                                              RANDOM_BYTES / 4);
    }
    put_u32be(_own_packet, time_ms);
    put_u32be(_own_packet, 0); // zero: the plain form, no digest
    _own_packet.append(random_bytes);
    if (_role == Role::SERVER)
        _state = State::WAIT_PEER_HELLO;
}

QByteArray Handshake::start() {
    if (_role != Role::CLIENT || _state != State::INITIAL)
        return QByteArray();
    _state = State::WAIT_PEER_HELLO;
    QByteArray out;
    put_u8(out, VERSION);
    out.append(_own_packet);
    return out;
}

qsizetype Handshake::fail(const char* what) {
    _state = State::FAILED;
    _error = QString::fromLatin1(what);
    return -1;
}

QByteArray Handshake::echo_of(const QByteArray& packet) const {
    QByteArray echo = packet;
    // The second field is when we read the peer's packet.
    const std::uint32_t t = _time_ms;
    echo[4] = static_cast<char>(t >> 24);
    echo[5] = static_cast<char>(t >> 16);
    echo[6] = static_cast<char>(t >> 8);
    echo[7] = static_cast<char>(t);
    return echo;
}

qsizetype Handshake::feed(QByteArrayView in, QByteArray& reply) {
    if (_state == State::FAILED)
        return -1;
    if (_state == State::INITIAL)
        return fail("handshake not started");
    qsizetype used = 0;
    while (_state == State::WAIT_PEER_HELLO || _state == State::WAIT_PEER_ECHO) {
        // Each side answers the peer's first packet at once, then waits for
        // the peer's echo: a server may hold S2 back until C2 has come.
        const qsizetype need = _state == State::WAIT_PEER_HELLO ? 1 + PACKET_BYTES : PACKET_BYTES;
        const qsizetype take = std::min(need - _pending.size(), in.size() - used);
        _pending.append(in.data() + used, take);
        used += take;
        // Fail at the first byte: a peer of another protocol may never send 1537.
        if (_state == State::WAIT_PEER_HELLO && !_pending.isEmpty() &&
            static_cast<std::uint8_t>(_pending[0]) != VERSION)
            return fail("peer speaks another version of the handshake");
        if (_pending.size() < need)
            return used;
        if (_state == State::WAIT_PEER_HELLO) {
            _peer_packet = _pending.mid(1, PACKET_BYTES);
            if (_role == Role::SERVER) {
                put_u8(reply, VERSION);
                reply.append(_own_packet);
            }
            reply.append(echo_of(_peer_packet));
            _state = State::WAIT_PEER_ECHO;
        } else {
            // The echo should repeat our own packet; peers differ in how, so it
            // is not held against them.
            _state = State::DONE;
        }
        _pending.clear();
    }
    return used;
}

} // namespace platform::rtmp
