// Shared-object messages from a server, applied to a client's copy; what
// parses must encode and parse back the same.
#include "platform/rtmp/SharedObjectMessage.h"
#include "platform/rtmp/SharedObjectState.h"

#include <cstddef>
#include <cstdint>

using namespace platform::rtmp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SharedObjectMessage message;
    if (!SharedObjectMessage::parse_body(bytes, message))
        return 0;
    SharedObjectState state;
    state.apply(message);
    state.apply(message);
    if (state.data().size() > SharedObjectState::MAX_SLOTS)
        __builtin_trap();
    const QByteArray again = message.encode();
    SharedObjectMessage back;
    if (again.isEmpty() || !SharedObjectMessage::parse_body(again, back) || !(back == message))
        __builtin_trap();
    return 0;
}
