/*
 * Turns a value tree into AMF0 bytes by recursion: write() starts value() at depth 0, value() puts
 * a marker and the payload, and containers come back to value() for each child, through members()
 * where the children have names. All steps append to the one byte array the writer refers to, so a
 * failure deep inside leaves partial output behind, which write() cuts off again. The static
 * helpers run a temporary writer over an array of their own.
 */
#include "Amf0Writer.h"

#include "Amf0Markers.h"
#include "Bytes.h"

namespace platform::rtmp {

using namespace bytes;

bool Amf0Writer::fail(const char* what) {
    _error = QString::fromLatin1(what);
    return false;
}

// The start offset is taken first because the array may already hold earlier values; truncating to
// it removes only what this call added.
bool Amf0Writer::write(const Amf0Value& v) {
    const qsizetype start = _out.size();
    if (value(v, 0))
        return true;
    _out.truncate(start);
    return false;
}

// The length is checked before anything is appended, so a refused name leaves no bytes even when
// this is called directly, without the rollback of write().
bool Amf0Writer::write_name(std::string_view name) {
    if (name.size() > 0xffff)
        return fail("name longer than 65535 bytes");
    put_u16be(_out, static_cast<std::uint32_t>(name.size()));
    _out.append(name.data(), static_cast<qsizetype>(name.size()));
    return true;
}

bool Amf0Writer::members(std::span<const Amf0Member> list, int depth) {
    for (const Amf0Member& m : list) {
        if (!write_name(m.name) || !value(m.value, depth))
            return false;
    }
    // An empty name followed by the end marker closes the list. A real member with an empty name
    // has a value marker in that place.
    put_u16be(_out, 0);
    put_u8(_out, amf0::OBJECT_END);
    return true;
}

bool Amf0Writer::value(const Amf0Value& v, int depth) {
    switch (v.type()) {
    case Amf0Type::UNDEFINED:
        put_u8(_out, amf0::UNDEFINED);
        return true;
    case Amf0Type::NULL_VALUE:
        put_u8(_out, amf0::NULL_MARKER);
        return true;
    case Amf0Type::NUMBER:
        put_u8(_out, amf0::NUMBER);
        put_f64be(_out, v.number_value());
        return true;
    case Amf0Type::BOOLEAN:
        put_u8(_out, amf0::BOOLEAN);
        put_u8(_out, v.boolean_value() ? 1 : 0);
        return true;
    case Amf0Type::STRING:
    case Amf0Type::LONG_STRING:
    case Amf0Type::XML_DOCUMENT: {
        const std::string_view t = v.utf8();
        if (t.size() > 0xffffffffu)
            return fail("text longer than 4 GiB");
        // Sizes are in UTF-8 bytes: 65535 still takes the 16-bit form and 65536 the 32-bit one.
        // XML and values that are already long strings use 32 bits at any size.
        if (v.type() == Amf0Type::STRING && t.size() <= 0xffff) {
            put_u8(_out, amf0::STRING);
            put_u16be(_out, static_cast<std::uint32_t>(t.size()));
        } else {
            put_u8(_out, v.type() == Amf0Type::XML_DOCUMENT ? amf0::XML_DOCUMENT : amf0::LONG_STRING);
            put_u32be(_out, static_cast<std::uint32_t>(t.size()));
        }
        _out.append(t.data(), static_cast<qsizetype>(t.size()));
        return true;
    }
    case Amf0Type::DATE:
        put_u8(_out, amf0::DATE);
        put_f64be(_out, v.date_ms());
        // Offsets west of UTC go out in two's complement: -60 becomes 0xffc4.
        put_u16be(_out, static_cast<std::uint16_t>(v.timezone_min()));
        return true;
    case Amf0Type::OBJECT:
    case Amf0Type::ECMA_ARRAY:
    case Amf0Type::TYPED_OBJECT:
        // Containers at depths 0 to 63 pass and one at 64 fails, while a plain value at depth 64
        // is still written.
        if (depth >= MAX_DEPTH)
            return fail("nested too deeply");
        if (v.type() == Amf0Type::OBJECT) {
            put_u8(_out, amf0::OBJECT);
        } else if (v.type() == Amf0Type::ECMA_ARRAY) {
            put_u8(_out, amf0::ECMA_ARRAY);
            // The count does not replace the end marker, which members() still appends.
            put_u32be(_out, static_cast<std::uint32_t>(v.members().size()));
        } else {
            put_u8(_out, amf0::TYPED_OBJECT);
            if (!write_name(v.class_name()))
                return false;
        }
        return members(v.members(), depth + 1);
    case Amf0Type::STRICT_ARRAY:
        if (depth >= MAX_DEPTH)
            return fail("nested too deeply");
        put_u8(_out, amf0::STRICT_ARRAY);
        // A strict array has no end marker, so this count is what tells a reader where it stops.
        put_u32be(_out, static_cast<std::uint32_t>(v.items().size()));
        for (const Amf0Value& item : v.items())
            if (!value(item, depth + 1))
                return false;
        return true;
    }
    return fail("unknown kind");
}

// The result of write() can be ignored here: after a failure it has cut the array back to empty.
QByteArray Amf0Writer::encode(const Amf0Value& v) {
    QByteArray out;
    Amf0Writer writer(out);
    writer.write(v);
    return out;
}

// One failure discards the values already encoded too, so a caller does not get a shortened
// sequence.
QByteArray Amf0Writer::encode_all(const std::vector<Amf0Value>& values) {
    QByteArray out;
    Amf0Writer writer(out);
    for (const Amf0Value& v : values)
        if (!writer.write(v))
            return QByteArray();
    return out;
}

} // namespace platform::rtmp
