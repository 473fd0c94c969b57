/*
 * Keeps the server's copy of a shared object and turns each change into the message that announces
 * it. The setters compare with the stored value first, and a call that changes nothing returns a
 * message without events. Changes pass through message(), which alone raises the version, so the
 * version and the slots move together. use_reply() instead describes the whole state and changes
 * nothing. Values from JSON are cut to fixed limits by from_json().
 */
#include "BroadcastSyncData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace devsite {

using platform::rtmp::Amf0Member;
using platform::rtmp::Amf0Value;
using platform::rtmp::SharedObjectEvent;
using platform::rtmp::SharedObjectMessage;
using Type = SharedObjectEvent::Type;

namespace {
// Bounds the recursion of from_json().
constexpr int MAX_JSON_DEPTH = 8;
}

// Fills the slots directly, without message(), so the starting state does not count as a change.
// State 5 sets moderated to 3 and password_set_by to 2; state 4 sets only broadcastBanned.
BroadcastSyncData::BroadcastSyncData(const RtmpBroadcast& b) {
    Amf0Value data = Amf0Value::object();
    data.append("visible", b.visible);
    data.append("title", b.title);
    data.append("description", b.description);
    data.append("rubric_name", b.rubric_name);
    // A broadcast closed by moderation with a password, or banned, says so from the start.
    data.append("moderated", b.state == 5 ? 3 : 0);
    data.append("password_set_by", b.state == 5 ? 2 : 0);
    data.append("broadcastBanned", b.state == 4 ? 1 : 0);
    data.append("broadcastDelete", 0);
    _slots.append(OBJ_DATA.toStdString(), std::move(data));
    _slots.append(ONLINERS.toStdString(), 0);
}

// An empty name fails too, since the pattern needs a first character, which may not be a digit.
bool BroadcastSyncData::valid_name(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.size() <= MAX_NAME_CHARS && pattern.match(name).hasMatch();
}

SharedObjectMessage BroadcastSyncData::message(std::vector<SharedObjectEvent> events) {
    SharedObjectMessage m;
    m.name = NAME;
    // Without events the version stays: at version 3 a refused change returns 3, a real one 4.
    if (!events.empty())
        ++_version;
    m.version = _version;
    m.events = std::move(events);
    return m;
}

SharedObjectMessage BroadcastSyncData::use_reply() const {
    SharedObjectMessage m;
    m.name = NAME;
    m.version = _version;
    m.events.push_back(SharedObjectEvent{Type::USE_SUCCESS, {}, {}});
    // The clear comes before the full list, so that slots left from an earlier connection do not
    // survive beside the new ones.
    m.events.push_back(SharedObjectEvent{Type::CLEAR, {}, {}});
    if (_slots.size() > 0) {
        std::vector<Amf0Member> all(_slots.members().begin(), _slots.members().end());
        m.events.push_back(SharedObjectEvent{Type::CHANGE, std::move(all), {}});
    }
    return m;
}

SharedObjectMessage BroadcastSyncData::set_slot(const QString& slot, Amf0Value value) {
    // An undefined value is refused here; taking a slot away is the work of remove_slot().
    if (!valid_name(slot) || value.is_undefined())
        return message({});
    const std::string name = slot.toStdString();
    if (Amf0Value* existing = _slots.find(name)) {
        if (*existing == value)
            return message({});
        *existing = value;
    } else {
        // The limit holds back new slots only; existing ones can still change when it is reached.
        if (_slots.size() >= MAX_MEMBERS)
            return message({});
        _slots.append(name, value);
    }
    // The slot has its own copy by now, so the value can be moved into the event.
    return message({SharedObjectEvent{Type::CHANGE, {Amf0Member{name, std::move(value)}}, {}}});
}

SharedObjectMessage BroadcastSyncData::set_member(const QString& member, Amf0Value value) {
    if (!valid_name(member))
        return message({});
    const std::string key = OBJ_DATA.toStdString();
    const std::string name = member.toStdString();
    // Works on a copy, and must: set_slot() compares with the stored slot, and an edit in place
    // would look like no change and send nothing. A slot that is not an object is replaced by a
    // fresh one.
    Amf0Value data = _slots[key].is_object() ? _slots[key] : Amf0Value::object();
    // An undefined value removes the member; removing one that is absent is no change.
    if (value.is_undefined()) {
        if (!data.remove(name))
            return message({});
    } else if (const Amf0Value* existing = data.find(name)) {
        if (*existing == value)
            return message({});
        data.set(name, std::move(value));
    } else {
        if (data.size() >= MAX_MEMBERS)
            return message({});
        data.append(name, std::move(value));
    }
    // The slot travels whole: a client replaces a slot's value, it does not merge it.
    return set_slot(OBJ_DATA, std::move(data));
}

SharedObjectMessage BroadcastSyncData::remove_slot(const QString& slot) {
    const std::string name = slot.toStdString();
    // The name is not checked for form, as one that was never stored is simply not found.
    if (!_slots.remove(name))
        return message({});
    return message({SharedObjectEvent{Type::REMOVE, {Amf0Member{name, Amf0Value()}}, {}}});
}

SharedObjectMessage BroadcastSyncData::clear() {
    // Every slot goes, OBJ_DATA and ONLINERS included, and the version rises even if there were
    // none.
    _slots = Amf0Value::object();
    return message({SharedObjectEvent{Type::CLEAR, {}, {}}});
}

Amf0Value BroadcastSyncData::from_json(const QJsonValue& value, int depth) {
    // Called with depth 0, values at depths 0 to 8 are kept and whatever lies at depth 9 becomes
    // null, so deep input is cut and not refused.
    if (depth > MAX_JSON_DEPTH)
        return Amf0Value::null();
    switch (value.type()) {
    case QJsonValue::Null:
        return Amf0Value::null();
    case QJsonValue::Bool:
        return Amf0Value(value.toBool());
    case QJsonValue::Double:
        return Amf0Value(value.toDouble());
    case QJsonValue::String:
        return Amf0Value(value.toString().left(MAX_TEXT_CHARS));
    case QJsonValue::Array: {
        Amf0Value out = Amf0Value::strict_array();
        // Items beyond the limit are passed over without being converted.
        for (const QJsonValue& item : value.toArray())
            if (out.size() < MAX_MEMBERS)
                out.push_back(from_json(item, depth + 1));
        return out;
    }
    case QJsonValue::Object: {
        Amf0Value out = Amf0Value::object();
        const QJsonObject o = value.toObject();
        // QJsonObject iterates in key order, so an object that is too large keeps its first keys
        // by name, not by their place in the text.
        for (auto it = o.begin(); it != o.end() && out.size() < MAX_MEMBERS; ++it)
            out.append(it.key().left(MAX_NAME_CHARS).toStdString(), from_json(it.value(), depth + 1));
        return out;
    }
    case QJsonValue::Undefined:
        break;
    }
    return Amf0Value();
}

} // namespace devsite
