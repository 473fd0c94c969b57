/*
 * Holds the slots and version of a shared object and applies messages to them. apply() walks the
 * events in order, alters the data and gathers what the owner should announce: changes, statuses,
 * handler messages and a count of dropped slots. It calls no listeners itself, so the state is
 * complete before anyone hears of it.
 */
#include "SharedObjectState.h"

namespace platform::rtmp {

QString SyncChange::code_text() const {
    switch (code) {
    case Code::CHANGE:
        return QStringLiteral("change");
    case Code::DELETE:
        return QStringLiteral("delete");
    case Code::CLEAR:
        return QStringLiteral("clear");
    case Code::SUCCESS:
        return QStringLiteral("success");
    case Code::REJECT:
        return QStringLiteral("reject");
    }
    return QString();
}

// The version goes back to 0 together with the data it described.
void SharedObjectState::clear() {
    _data = Amf0Value::object();
    _version = 0;
}

SharedObjectState::Outcome SharedObjectState::apply(const SharedObjectMessage& message) {
    using Type = SharedObjectEvent::Type;
    Outcome outcome;
    _version = message.version;
    for (const SharedObjectEvent& e : message.events) {
        switch (e.type) {
        case Type::USE_SUCCESS:
        case Type::CLEAR:
            // The initial data replaces whatever an earlier connection left.
            _data = Amf0Value::object();
            // Changes gathered earlier in this message concern data now gone. CHANGE a, CLEAR,
            // CHANGE b reports only the clear and b; statuses, messages and the dropped count are
            // kept.
            outcome.changes.clear();
            outcome.changes.push_back(SyncChange{SyncChange::Code::CLEAR, {}, {}});
            break;
        case Type::CHANGE:
            for (const Amf0Member& slot : e.slot_values) {
                Amf0Value* existing = _data.find(slot.name);
                // The limit stops new slots only; a full object still takes new values for the
                // slots it has.
                if (!existing && _data.size() >= MAX_SLOTS) {
                    ++outcome.dropped_slots;
                    continue;
                }
                // Copied before the overwrite. If x is 1 and one event sets it to 2 and then 3,
                // two changes are reported, with old values 1 and 2.
                Amf0Value old = existing ? *existing : Amf0Value();
                if (existing)
                    *existing = slot.value;
                else
                    _data.append(slot.name, slot.value);
                outcome.changes.push_back(
                    SyncChange{SyncChange::Code::CHANGE, slot.name.str(), std::move(old)});
            }
            break;
        case Type::REMOVE:
            for (const Amf0Member& slot : e.slot_values) {
                const Amf0Value* existing = _data.find(slot.name);
                if (!existing)
                    continue;
                // existing points into _data, so the value is copied out before the slot is
                // removed.
                Amf0Value old = *existing;
                _data.remove(slot.name);
                outcome.changes.push_back(
                    SyncChange{SyncChange::Code::DELETE, slot.name.str(), std::move(old)});
            }
            break;
        // Only reported; the slot's value is not touched here.
        case Type::SUCCESS:
            for (const Amf0Member& slot : e.slot_values)
                outcome.changes.push_back(SyncChange{SyncChange::Code::SUCCESS, slot.name.str(), {}});
            break;
        case Type::STATUS:
            // A missing code or level becomes an empty string, so a short status is still passed
            // on.
            outcome.statuses.emplace_back(e.values.size() > 0 ? e.values[0].to_text() : QString(),
                                          e.values.size() > 1 ? e.values[1].to_text() : QString());
            break;
        case Type::SEND_MESSAGE:
            // Messages without a handler name are dropped, which lets
            // SharedObject::handle_message() take front() unchecked.
            if (!e.values.empty())
                outcome.messages.push_back(e.values);
            break;
        default:
            // The client's own requests have no meaning coming back.
            break;
        }
    }
    return outcome;
}

} // namespace platform::rtmp
