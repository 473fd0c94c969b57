#pragma once

#include "Amf0Value.h"
#include "SharedObjectMessage.h"

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::rtmp {

// One entry of a sync's change list.
struct SyncChange {
    enum class Code : std::uint8_t { CHANGE = 1, DELETE, CLEAR, SUCCESS, REJECT };

    Code code = Code::CHANGE;
    std::string name;    // empty for CLEAR
    Amf0Value old_value; // what the slot held before, for CHANGE and DELETE

    // "change", "delete", "clear", "success", "reject".
    QString code_text() const;
    bool operator==(const SyncChange&) const = default;
};

// What a client's copy of a remote shared object makes of the server's
// messages: its slots, and the change list of each message. Pure, so that the
// server side and the fuzzers can use it as it is.
class SharedObjectState {
public:
    static constexpr std::size_t MAX_SLOTS = 4096;

    struct Outcome {
        std::vector<SyncChange> changes;
        // STATUS events: code and level each.
        std::vector<std::pair<QString, QString>> statuses;
        // SEND_MESSAGE events: the handler and its arguments.
        std::vector<std::vector<Amf0Value>> messages;
        // New slots dropped because the object holds MAX_SLOTS already.
        int dropped_slots = 0;
    };

    // An object of the slots in the order they came.
    const Amf0Value& data() const { return _data; }
    std::uint32_t version() const { return _version; }

    Outcome apply(const SharedObjectMessage& message);
    void clear();

private:
    Amf0Value _data = Amf0Value::object();
    std::uint32_t _version = 0;
};

} // namespace platform::rtmp
