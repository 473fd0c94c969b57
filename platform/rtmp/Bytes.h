/*
 * Reads and writes the fixed-width integers and doubles of the wire format, mostly in big-endian
 * order. ByteCursor walks forward over borrowed memory: each read checks the remaining size, and
 * only then sets its output and advances. The put functions are the counterpart and append to a
 * QByteArray, keeping just the low bits that fit the field.
 */
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <cstring>

namespace platform::rtmp {

// A bounds-checked cursor over bytes that someone else owns. Every read says
// whether the bytes were there; nothing reads past the end.
class ByteCursor {
public:
    // Both pointers are null, which acts as an empty range: remaining() is 0 and reads of one byte
    // or more fail.
    ByteCursor() = default;
    // _end is computed from _p, so _p must stay declared before _end.
    explicit ByteCursor(QByteArrayView bytes)
        : _p(reinterpret_cast<const std::uint8_t*>(bytes.data())), _end(_p + bytes.size()) {}
    ByteCursor(const std::uint8_t* begin, const std::uint8_t* end) : _p(begin), _end(end) {}

    std::size_t remaining() const { return static_cast<std::size_t>(_end - _p); }
    bool at_end() const { return _p == _end; }
    const std::uint8_t* pos() const { return _p; }
    // Compares sizes and does not form _p + n, which could overflow for a huge n taken from the
    // wire.
    bool has(std::size_t n) const { return remaining() >= n; }

    bool skip(std::size_t n) {
        if (!has(n))
            return false;
        _p += n;
        return true;
    }
    // As in the other reads, a failure leaves both v and the position unchanged.
    bool u8(std::uint8_t& v) {
        if (!has(1))
            return false;
        v = *_p++;
        return true;
    }
    bool u16be(std::uint16_t& v) {
        if (!has(2))
            return false;
        v = static_cast<std::uint16_t>((_p[0] << 8) | _p[1]);
        _p += 2;
        return true;
    }
    bool u24be(std::uint32_t& v) {
        if (!has(3))
            return false;
        v = (std::uint32_t(_p[0]) << 16) | (std::uint32_t(_p[1]) << 8) | _p[2];
        _p += 3;
        return true;
    }
    bool u32be(std::uint32_t& v) {
        if (!has(4))
            return false;
        // The bytes are widened before shifting; as a plain int, a first byte of 0x80 or more
        // would be shifted into the sign bit.
        v = (std::uint32_t(_p[0]) << 24) | (std::uint32_t(_p[1]) << 16) | (std::uint32_t(_p[2]) << 8) | _p[3];
        _p += 4;
        return true;
    }
    bool u32le(std::uint32_t& v) {
        if (!has(4))
            return false;
        v = (std::uint32_t(_p[3]) << 24) | (std::uint32_t(_p[2]) << 16) | (std::uint32_t(_p[1]) << 8) | _p[0];
        _p += 4;
        return true;
    }
    bool f64be(double& v) {
        if (!has(8))
            return false;
        // memcpy copes with any alignment and avoids aliasing trouble. The swap converts between
        // network order and a little-endian host.
        std::uint64_t bits;
        std::memcpy(&bits, _p, 8);
        bits = __builtin_bswap64(bits);
        std::memcpy(&v, &bits, 8);
        _p += 8;
        return true;
    }
    // A view of the next n bytes, consumed.
    bool bytes(std::size_t n, QByteArrayView& out) {
        if (!has(n))
            return false;
        out = QByteArrayView(reinterpret_cast<const char*>(_p), static_cast<qsizetype>(n));
        _p += n;
        return true;
    }

private:
    const std::uint8_t* _p = nullptr;
    const std::uint8_t* _end = nullptr;
};

// Appending in network order.
namespace bytes {
inline void put_u8(QByteArray& out, std::uint32_t v) {
    out.append(static_cast<char>(v & 0xff));
}
inline void put_u16be(QByteArray& out, std::uint32_t v) {
    const char b[2] = {static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)};
    out.append(b, 2);
}
// Bits above the low 24 are dropped: 0x01000002 is written as 00 00 02, so callers must keep
// values within 0xffffff.
inline void put_u24be(QByteArray& out, std::uint32_t v) {
    const char b[3] = {static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>(v & 0xff)};
    out.append(b, 3);
}
inline void put_u32be(QByteArray& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>((v >> 24) & 0xff), static_cast<char>((v >> 16) & 0xff),
                       static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)};
    out.append(b, 4);
}
// Least significant byte first: 1 is written as 01 00 00 00.
inline void put_u32le(QByteArray& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    out.append(b, 4);
}
// For example, 1.0 is written as 3f f0 followed by six zero bytes.
inline void put_f64be(QByteArray& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    bits = __builtin_bswap64(bits);
    out.append(reinterpret_cast<const char*>(&bits), 8);
}
} // namespace bytes

} // namespace platform::rtmp
