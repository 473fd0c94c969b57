#pragma once

// The RTMP handshake, plain form (no digest), either side:
//
//   client                                          server
//     |-- C0: version 3 (1 byte) ---------------------->|
//     |-- C1: time(4) zero(4) random(1528) ------------>|
//     |<--------------------------- S0: version 3 ------|
//     |<------------- S1: time(4) zero(4) random(1528) -|
//     |<-- S2: C1's time(4) time C1 came(4) C1 random --|
//     |-- C2: S1's time(4) time S1 came(4) S1 random -->|
//     |<============ chunk streams, both ways ==========>|
//
// A client sends C0 and C1 at once, C2 as soon as S1 is in (a server may hold
// S2 back until C2 has come) and is done when S2 is in; a server answers C0
// and C1 with S0, S1 and S2 at once and is done when C2 is in. Bytes that
// follow in the same read belong to the chunk stream and are left unconsumed.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace platform::rtmp {

class Handshake {
public:
    enum class Role : std::uint8_t { CLIENT = 1, SERVER };
    static constexpr std::uint8_t VERSION = 3;
    static constexpr int PACKET_BYTES = 1536;

    // time_ms goes into C1 or S1 and the echo; random_bytes (1528 of them) is
    // the random part, made here when empty.
    explicit Handshake(Role role, std::uint32_t time_ms = 0, QByteArray random_bytes = {});

    // A client's C0 and C1; nothing for a server.
    QByteArray start();
    // Takes bytes from the peer and appends to reply what must go back. Gives
    // how many bytes it consumed, or -1 on a fault (see error()).
    qsizetype feed(QByteArrayView in, QByteArray& reply);

    bool done() const { return _state == State::DONE; }
    bool failed() const { return _state == State::FAILED; }
    const QString& error() const { return _error; }
    // What the peer sent as its own packet (C1 or S1), once it is in.
    const QByteArray& peer_packet() const { return _peer_packet; }

private:
    enum class State : std::uint8_t { INITIAL = 1, WAIT_PEER_HELLO, WAIT_PEER_ECHO, DONE, FAILED };

    QByteArray echo_of(const QByteArray& packet) const;
    qsizetype fail(const char* what);

    Role _role;
    State _state = State::INITIAL;
    std::uint32_t _time_ms = 0;
    QByteArray _own_packet;
    QByteArray _peer_packet;
    QByteArray _pending; // bytes of the step under way
    QString _error;
};

} // namespace platform::rtmp
