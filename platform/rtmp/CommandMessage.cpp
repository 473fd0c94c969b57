/*
 * Converts command and data messages to RTMP messages with an AMF0 body, and back. Encoding writes
 * the values one after another into a single buffer, in the order in which parsing expects them.
 * Parsing first gets a plain AMF0 view of the payload, then decodes the whole body and checks its
 * leading values. The output is assigned only after those checks, so a failed parse leaves it as
 * it was.
 */
#include "CommandMessage.h"

#include "Amf0Writer.h"

namespace platform::rtmp {

namespace {
// AMF3 variants of commands and data carry a zero byte, then AMF0.
bool amf0_body(const RtmpMessage& m, std::uint8_t amf0_type, std::uint8_t amf3_type, QByteArrayView& body,
               QString* error) {
    // A view, not a copy: the message's payload must stay alive and unchanged while the body is
    // read.
    body = m.payload;
    if (m.type == amf0_type)
        return true;
    // A type 17 payload of 00 02 ... yields a body starting at 02; an empty one, or one with
    // another first byte, is refused below.
    if (m.type == amf3_type && !body.isEmpty() && body[0] == 0) {
        body = body.sliced(1);
        return true;
    }
    if (error)
        *error = QStringLiteral("message of type %1 has no AMF0 body").arg(m.type);
    return false;
}
} // namespace

QByteArray CommandMessage::encode() const {
    QByteArray out;
    Amf0Writer w(out);
    // The short-circuit keeps the wire order and stops at the first failure; the partly filled
    // buffer is then dropped, never returned.
    if (!w.write(Amf0Value(name)) || !w.write(Amf0Value(transaction_id)) || !w.write(object))
        return QByteArray();
    for (const Amf0Value& a : args)
        if (!w.write(a))
            return QByteArray();
    return out;
}

// A failed encode shows here only as an empty payload.
RtmpMessage CommandMessage::message(std::uint32_t stream_id, std::uint32_t chunk_stream_id) const {
    return RtmpMessage{message_type::COMMAND_AMF0, 0, stream_id, chunk_stream_id, encode()};
}

bool CommandMessage::parse(const RtmpMessage& m, CommandMessage& out, QString* error, Amf0Limits limits) {
    QByteArrayView body;
    if (!amf0_body(m, message_type::COMMAND_AMF0, message_type::COMMAND_AMF3, body, error))
        return false;
    return parse_body(body, out, error, limits);
}

bool CommandMessage::parse_body(QByteArrayView body, CommandMessage& out, QString* error, Amf0Limits limits) {
    Amf0ReadResult r = Amf0Reader::read_all(body, limits);
    if (!r.ok()) {
        if (error)
            *error = QStringLiteral("command: %1 at byte %2").arg(r.error).arg(r.error_offset);
        return false;
    }
    // Some servers send a notice as its name alone ("onFCPublish"): it then
    // answers nothing, as transaction 0 does.
    if (r.values.empty() || !r.values[0].is_text() || (r.values.size() > 1 && !r.values[1].is_number())) {
        if (error)
            *error = QStringLiteral("command without a name, or with a transaction id that is not a number");
        return false;
    }
    out.name = r.values[0].text();
    out.transaction_id = r.values.size() > 1 ? r.values[1].number_value() : 0;
    // Values 0 to 2 have fixed places, the rest are arguments: five values give two args, from
    // indexes 3 and 4.
    out.object = r.values.size() > 2 ? std::move(r.values[2]) : Amf0Value::null();
    // A reused output must not keep the arguments of an earlier command.
    out.args.clear();
    for (std::size_t i = 3; i < r.values.size(); ++i)
        out.args.push_back(std::move(r.values[i]));
    return true;
}

const Amf0Value& CommandMessage::first_arg() const {
    // Shared by all calls, so the returned reference stays valid when there are no arguments;
    // otherwise it lasts only until args changes.
    static const Amf0Value none;
    return args.empty() ? none : args.front();
}

QByteArray DataMessage::encode() const {
    QByteArray out;
    Amf0Writer w(out);
    if (!w.write(Amf0Value(handler)))
        return QByteArray();
    for (const Amf0Value& v : values)
        if (!w.write(v))
            return QByteArray();
    return out;
}

RtmpMessage DataMessage::message(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                                 std::uint32_t chunk_stream_id) const {
    return RtmpMessage{message_type::DATA_AMF0, timestamp_ms, stream_id, chunk_stream_id, encode()};
}

bool DataMessage::parse(const RtmpMessage& m, DataMessage& out, QString* error, Amf0Limits limits) {
    QByteArrayView body;
    if (!amf0_body(m, message_type::DATA_AMF0, message_type::DATA_AMF3, body, error))
        return false;
    Amf0ReadResult r = Amf0Reader::read_all(body, limits);
    if (!r.ok()) {
        if (error)
            *error = QStringLiteral("data: %1 at byte %2").arg(r.error).arg(r.error_offset);
        return false;
    }
    if (r.values.empty() || !r.values[0].is_text()) {
        if (error)
            *error = QStringLiteral("data message without a handler name");
        return false;
    }
    out.handler = r.values[0].text();
    // The check above ensures a first value, so begin() + 1 is valid; a handler name alone leaves
    // values empty.
    out.values.assign(std::make_move_iterator(r.values.begin() + 1), std::make_move_iterator(r.values.end()));
    return true;
}

} // namespace platform::rtmp
