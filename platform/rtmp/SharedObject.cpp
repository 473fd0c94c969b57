/*
 * Keeps one shared copy of a server's object per name, address and persistence, and ties it to a
 * connection. connect() attaches the object and sends USE once the connection is up; from then on
 * handle_message() feeds incoming messages to the slot state and passes the outcome to listeners
 * and handlers. The _use_sent flag gates both directions: without it no message is taken in and no
 * RELEASE goes out. Losing or leaving the link resets the flags but not the data.
 */
#include "SharedObject.h"

#include "NetConnection.h"
#include "NetErrorEvent.h"
#include "NetStatusEvent.h"
#include "RtmpUrl.h"
#include "SharedObjectMessage.h"
#include "SyncEvent.h"

#include "platform/Diagnostics.h"

namespace platform::rtmp {

namespace {
struct RegistryKey {
    QString name;
    QString uri;
    bool persistent = false;
    bool operator<(const RegistryKey& o) const {
        return std::tie(name, uri, persistent) < std::tie(o.name, o.uri, o.persistent);
    }
};

// Weak: an object lives as long as someone holds it.
std::map<RegistryKey, std::weak_ptr<SharedObject>>& registry() {
    // Never destroyed: shared objects held by other singletons go after it at exit.
    static auto* objects = new std::map<RegistryKey, std::weak_ptr<SharedObject>>();
    return *objects;
}
} // namespace

SharedObject::SharedObject(const QString& name, const QString& uri, bool persistent, Token)
    : _name(name), _uri(uri), _persistent(persistent) {}

SharedObject::~SharedObject() {
    detach();
    auto& objects = registry();
    auto it = objects.find(RegistryKey{_name, _uri, _persistent});
    // After remove() a newer object may be registered under the same key. Its entry has not
    // expired and must stay.
    if (it != objects.end() && it->second.expired())
        objects.erase(it);
}

std::shared_ptr<SharedObject> SharedObject::get_remote(const QString& name, const QString& uri,
                                                       bool persistent) {
    // Parsed only to check the address; the parts are not used.
    RtmpUrl url;
    if (name.isEmpty() || persistent || !RtmpUrl::parse(uri, url))
        return nullptr;
    auto& objects = registry();
    const RegistryKey key{name, uri, persistent};
    if (auto existing = objects[key].lock())
        return existing;
    // Token is private, so although make_shared needs a public constructor, outside code cannot
    // name the type to make an unregistered object.
    auto made = std::make_shared<SharedObject>(name, uri, persistent, Token{});
    objects[key] = made;
    return made;
}

bool SharedObject::connect(NetConnection* connection) {
    if (!connection)
        return false;
    // Leaves the old link first, even when it is the same connection, so that RELEASE goes out
    // before the new USE.
    detach();
    _connection = connection;
    connection->attach_shared_object(this);
    if (connection->connected())
        connection_ready();
    return true;
}

void SharedObject::detach() {
    if (!_connection)
        return;
    // RELEASE needs _connection and answers an earlier USE, so it is sent before the pointer and
    // the flag are reset.
    if (_use_sent && _connection->connected())
        send_event(static_cast<std::uint8_t>(SharedObjectEvent::Type::RELEASE));
    _connection->detach_shared_object(this);
    _connection = nullptr;
    _use_sent = false;
    _synced = false;
}

void SharedObject::close() {
    detach();
}

// detach() comes first so that RELEASE still carries the version of the data being left; clearing
// sets it to 0.
void SharedObject::clear() {
    detach();
    _state.clear();
}

void SharedObject::remove() {
    clear();
    auto& objects = registry();
    auto it = objects.find(RegistryKey{_name, _uri, _persistent});
    // Another object may have taken this key since an earlier remove(); only our own entry is
    // erased.
    if (it != objects.end() && it->second.lock().get() == this)
        objects.erase(it);
}

// An empty handler removes the entry, so a handler found in the map can be called without a check.
void SharedObject::set_handler(const QString& name, Handler handler) {
    if (handler)
        _handlers[name] = std::move(handler);
    else
        _handlers.erase(name);
}

// Needs a non-null _connection; the callers check it.
void SharedObject::send_event(std::uint8_t type) {
    SharedObjectMessage message;
    message.name = _name;
    message.version = _state.version();
    message.persistent = _persistent;
    message.events.push_back(SharedObjectEvent{static_cast<SharedObjectEvent::Type>(type), {}, {}});
    _connection->send(message.message());
}

void SharedObject::connection_ready() {
    if (!_connection || !_connection->connected())
        return;
    _synced = false;
    // Set before sending, because handle_message() ignores everything until the flag is up.
    _use_sent = true;
    send_event(static_cast<std::uint8_t>(SharedObjectEvent::Type::USE));
}

// Keeps _connection and the slots; with _use_sent down, a later detach() sends no RELEASE.
void SharedObject::connection_lost() {
    _use_sent = false;
    _synced = false;
}

// Exceptions stop here, so a throwing listener does not keep handle_message() from delivering the
// rest.
void SharedObject::dispatch(Event& event) {
    try {
        dispatch_event(event);
    } catch (...) {
        Diagnostics::write(
            {QStringLiteral("SharedObject: a listener of"), event.type(), QStringLiteral("threw")});
    }
}

void SharedObject::handle_message(const SharedObjectMessage& message) {
    if (!_use_sent)
        return;
    // A listener may drop the last holder of this object.
    std::shared_ptr<SharedObject> keep;
    try {
        // Throws when no shared_ptr owns the object; keep then stays empty and the self checks
        // below guard against deletion by a listener.
        keep = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
    }
    // Done before any listener runs, so that synced() is already true when the first data is
    // announced.
    for (const SharedObjectEvent& e : message.events)
        if (e.type == SharedObjectEvent::Type::USE_SUCCESS)
            _synced = true;
    // The whole message is applied first, so listeners see its final state. The outcome is a local
    // copy, which they cannot disturb by changing the object.
    SharedObjectState::Outcome outcome = _state.apply(message);
    QPointer<SharedObject> self(this);
    if (outcome.dropped_slots > 0) {
        NetErrorEvent e(NetErrorEvent::ASYNC_ERROR,
                        QStringLiteral("shared object %1 holds %2 slots; %3 more were dropped")
                            .arg(_name)
                            .arg(SharedObjectState::MAX_SLOTS)
                            .arg(outcome.dropped_slots));
        dispatch(e);
    }
    for (const auto& [code, level] : outcome.statuses) {
        if (!self)
            return;
        NetStatusEvent e(NetStatusEvent::make_info(code, level));
        dispatch(e);
    }
    for (const std::vector<Amf0Value>& m : outcome.messages) {
        if (!self)
            return;
        auto it = _handlers.find(m.front().to_text());
        if (it == _handlers.end())
            continue;
        // Copied because the handler may replace or erase its own entry through set_handler()
        // while it runs.
        const Handler handler = it->second;
        try {
            handler(std::vector<Amf0Value>(m.begin() + 1, m.end()));
        } catch (...) {
            Diagnostics::write({QStringLiteral("SharedObject: a handler threw"), m.front().to_text()});
        }
    }
    if (self && !outcome.changes.empty()) {
        SyncEvent e(std::move(outcome.changes));
        dispatch(e);
    }
}

} // namespace platform::rtmp
