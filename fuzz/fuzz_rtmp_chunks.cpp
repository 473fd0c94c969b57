// The chunk layer and the message parsers on a peer's bytes. The first byte
// picks where the bytes are cut into two reads: the messages must not depend
// on it.
#include "platform/rtmp/ChunkSession.h"
#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/ControlMessages.h"
#include "platform/rtmp/Handshake.h"
#include "platform/rtmp/SharedObjectMessage.h"

#include <cstddef>
#include <cstdint>

using namespace platform::rtmp;

namespace {
// The parse results are dropped: this only drives each parser over whatever payload the chunk
// layer delivered, and a message type without a case is skipped.
void parse_all(const std::vector<RtmpMessage>& messages) {
    for (const RtmpMessage& m : messages) {
        CommandMessage command;
        DataMessage data;
        SharedObjectMessage so;
        ControlMessages::UserControl uc;
        switch (m.type) {
        case message_type::COMMAND_AMF0:
        case message_type::COMMAND_AMF3:
            CommandMessage::parse(m, command);
            break;
        case message_type::DATA_AMF0:
        case message_type::DATA_AMF3:
            DataMessage::parse(m, data);
            break;
        case message_type::SHARED_OBJECT_AMF0:
        case message_type::SHARED_OBJECT_AMF3:
            SharedObjectMessage::parse(m, so);
            break;
        case message_type::USER_CONTROL:
            ControlMessages::parse_user_control(m.payload, uc);
            break;
        case message_type::AGGREGATE:
            // The messages split out of an aggregate go through the same switch, so an aggregate
            // among them would recurse again.
            parse_all(RtmpMessage::split_aggregate(m));
            break;
        default:
            break;
        }
    }
}

// Shared by both sessions below, since different limits could make them disagree on the same
// bytes.
const ChunkLimits LIMITS{1u << 20, 2u << 20, 16};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    // Ranges from 0 to the full length, so either piece may be empty: with 10 bytes and a first
    // byte of 25, 25 % 11 cuts after 3.
    const qsizetype cut = bytes.isEmpty() ? 0 : data[0] % (bytes.size() + 1);

    // Both sides of a handshake first, on the same bytes, at once and in two
    // pieces: they must agree on what they took.
    for (const Handshake::Role role : {Handshake::Role::SERVER, Handshake::Role::CLIENT}) {
        // Fixed filler instead of real randomness, so that both replies can be compared byte for
        // byte and a run can be repeated.
        const QByteArray random(1528, '\x5a');
        Handshake whole(role, 7, random), pieces(role, 7, random);
        whole.start();
        pieces.start();
        QByteArray whole_reply, pieces_reply;
        const qsizetype used = whole.feed(bytes, whole_reply);
        qsizetype used2 = pieces.feed(bytes.first(cut), pieces_reply);
        // A negative count is a failure and ends the feeding; a finished handshake takes no more,
        // so the second piece is withheld.
        if (used2 >= 0 && !pieces.done()) {
            const qsizetype more = pieces.feed(bytes.sliced(cut), pieces_reply);
            used2 = more < 0 ? more : used2 + more;
        }
        // Counts and replies are compared only when both succeeded; on failure only the failure
        // itself must match.
        if ((used < 0) != (used2 < 0) || (used >= 0 && (used != used2 || whole_reply != pieces_reply)))
            __builtin_trap();
    }

    ChunkSession whole(LIMITS);
    std::vector<RtmpMessage> at_once;
    const bool ok = whole.feed(bytes, at_once);
    // Runs even when the feed failed, on the messages gathered before that.
    parse_all(at_once);

    ChunkSession pieces(LIMITS);
    std::vector<RtmpMessage> in_pieces;
    bool ok2 = pieces.feed(bytes.first(cut), in_pieces);
    ok2 = ok2 && pieces.feed(bytes.sliced(cut), in_pieces);
    // After a failure the two lists may differ, so only the verdicts are compared.
    if (ok != ok2 || (ok && at_once != in_pieces))
        __builtin_trap();
    return 0;
}
