#pragma once

#include "Amf0Value.h"

#include <QByteArray>
#include <QString>
#include <span>
#include <string_view>
#include <vector>

namespace platform::rtmp {

// Appends AMF0 encodings to a byte array. A value that cannot be encoded (a
// name or class name over 65535 bytes, nesting deeper than the readers accept)
// is not written at all: write() returns false, leaves the bytes as they were
// and error() says why. A string over 65535 bytes goes out as a long string.
class Amf0Writer {
public:
    static constexpr int MAX_DEPTH = 64;

    explicit Amf0Writer(QByteArray& out) : _out(out) {}

    bool write(const Amf0Value& value);
    // A bare name: 16-bit length and UTF-8, no marker (shared-object slots).
    bool write_name(std::string_view name);
    const QString& error() const { return _error; }

    // Convenience: the encoding of one value, or of several in a row; empty
    // when one of them cannot be encoded.
    static QByteArray encode(const Amf0Value& value);
    static QByteArray encode_all(const std::vector<Amf0Value>& values);

private:
    bool value(const Amf0Value& v, int depth);
    bool members(std::span<const Amf0Member> members, int depth);
    bool fail(const char* what);

    QByteArray& _out;
    QString _error;
};

} // namespace platform::rtmp
