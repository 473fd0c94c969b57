/*
 * Turns shared-object messages into bytes and back. encode() writes the header and then each event
 * with its length in front; message() wraps that body for sending. parse() settles the message
 * type and strips the AMF3 prefix byte, then parse_body() reads the events in order. Reading is
 * bounded by a budget of values that spans the whole message.
 */
#include "SharedObjectMessage.h"

#include "Amf0Writer.h"
#include "Bytes.h"

namespace platform::rtmp {

using namespace bytes;
using Type = SharedObjectEvent::Type;

namespace {
// Asked by encode() and parse_body() alike, so a slot written with a value is also read with one.
bool named_values(Type t) {
    return t == Type::CHANGE || t == Type::REQUEST_CHANGE;
}
bool names_only(Type t) {
    return t == Type::SUCCESS || t == Type::REMOVE || t == Type::REQUEST_REMOVE;
}
bool plain_values(Type t) {
    return t == Type::SEND_MESSAGE || t == Type::STATUS;
}
} // namespace

QByteArray SharedObjectMessage::encode() const {
    QByteArray out;
    Amf0Writer w(out);
    // One name or value that cannot be written voids the whole body, so no partial message comes
    // out.
    if (!w.write_name(name.toStdString()))
        return QByteArray();
    put_u32be(out, version);
    put_u32be(out, persistent ? 2 : 0);
    put_u32be(out, 0);
    for (const SharedObjectEvent& e : events) {
        // Each event is built in its own buffer, since its length must precede it. An object named
        // "a" with a single USE takes 15 bytes of header and 5 of event, 20 in all.
        QByteArray data;
        Amf0Writer dw(data);
        for (const Amf0Member& slot : e.slot_values) {
            if (!dw.write_name(slot.name))
                return QByteArray();
            if (named_values(e.type) && !dw.write(slot.value))
                return QByteArray();
        }
        for (const Amf0Value& v : e.values)
            if (!dw.write(v))
                return QByteArray();
        put_u8(out, static_cast<std::uint8_t>(e.type));
        put_u32be(out, static_cast<std::uint32_t>(data.size()));
        out.append(data);
    }
    return out;
}

// Timestamp and stream id are 0, as the message belongs to the connection and not to a media
// stream.
RtmpMessage SharedObjectMessage::message(std::uint32_t chunk_stream_id) const {
    return RtmpMessage{message_type::SHARED_OBJECT_AMF0, 0, 0, chunk_stream_id, encode()};
}

bool SharedObjectMessage::parse(const RtmpMessage& m, SharedObjectMessage& out, QString* error,
                                Amf0Limits limits) {
    QByteArrayView body = m.payload;
    // Type 16 passes only with a leading zero byte; an empty body or another first byte falls
    // through to the error below.
    if (m.type == message_type::SHARED_OBJECT_AMF3 && !body.isEmpty() && body[0] == 0)
        body = body.sliced(1);
    else if (m.type != message_type::SHARED_OBJECT_AMF0) {
        if (error)
            *error = QStringLiteral("message of type %1 is no AMF0 shared-object message").arg(m.type);
        return false;
    }
    return parse_body(body, out, error, limits);
}

// On failure out may already hold the header and the events read so far, so callers must go by the
// return value.
bool SharedObjectMessage::parse_body(QByteArrayView body, SharedObjectMessage& out, QString* error,
                                     Amf0Limits limits) {
    auto fail = [error](const QString& what) {
        if (error)
            *error = QStringLiteral("shared object: ") + what;
        return false;
    };
    ByteCursor c(body);
    std::uint16_t name_length = 0;
    QByteArrayView name;
    std::uint32_t flags = 0, reserved = 0;
    if (!c.u16be(name_length) || !c.bytes(name_length, name) || !c.u32be(out.version) || !c.u32be(flags) ||
        !c.u32be(reserved))
        return fail(QStringLiteral("truncated header"));
    out.name = QString::fromUtf8(name);
    out.persistent = (flags & 2) != 0;
    out.events.clear();
    // A message's events share one budget of values.
    int values_left = limits.max_values;
    while (!c.at_end()) {
        std::uint8_t type = 0;
        std::uint32_t length = 0;
        QByteArrayView data;
        if (!c.u8(type) || !c.u32be(length))
            return fail(QStringLiteral("truncated event header"));
        if (!c.bytes(length, data))
            return fail(QStringLiteral("event runs past the end"));
        // The cursor is already past the data, so skipping here lands on the next event. Skipped
        // events cost nothing from the budget.
        if (type < 1 || type > 11)
            continue;
        SharedObjectEvent e;
        e.type = static_cast<Type>(type);
        Amf0Limits event_limits = limits;
        // The reader gets only what earlier events have left over, not the full limit again.
        event_limits.max_values = values_left;
        Amf0Reader r(data, event_limits);
        while (!r.at_end()) {
            if (named_values(e.type) || names_only(e.type)) {
                Amf0Member slot;
                if (!r.read_name(slot.name) || (named_values(e.type) && !r.read(slot.value)))
                    return fail((r.failed() ? r.error() : QStringLiteral("truncated slot")) +
                                QStringLiteral(" in event %1").arg(type));
                e.slot_values.push_back(std::move(slot));
            } else if (plain_values(e.type)) {
                Amf0Value v;
                if (!r.read(v))
                    return fail(r.error() + QStringLiteral(" in event %1").arg(type));
                e.values.push_back(std::move(v));
            } else {
                break; // USE, RELEASE, CLEAR, USE_SUCCESS carry nothing we read
            }
        }
        // Names count as values too, or empty slot_values would be free.
        values_left -= r.values_read() + static_cast<int>(e.slot_values.size()) + 1;
        // Something must remain after each event. With a limit of 10, an event of 2 slots and 2
        // values read costs 5; a second one like it brings the budget to 0 and fails.
        if (values_left <= 0)
            return fail(QStringLiteral("too many values"));
        out.events.push_back(std::move(e));
    }
    return true;
}

} // namespace platform::rtmp
