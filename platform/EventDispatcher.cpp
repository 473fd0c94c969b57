/*
 * Keeps a list of listeners for each event type, sorted by priority, and runs through a copy of
 * that list on each dispatch. The listeners are shared, so the copy keeps them alive while the
 * lists change under it. The removed flag is what tells a running dispatch that a listener is
 * gone; erasing it from the list alone would not.
 */
#include "EventDispatcher.h"

#include "Diagnostics.h"

#include <algorithm>

namespace platform {

EventDispatcher::~EventDispatcher() {
    remove_all_listeners();
}

void EventDispatcher::drop_dead(std::vector<std::shared_ptr<Listener>>& list) {
    std::erase_if(list, [](const std::shared_ptr<Listener>& l) {
        // A null guard alone is not enough to tell, because a receiver that is not a QObject has
        // none from the start.
        if (l->guarded && !l->guard)
            l->removed = true;
        return l->removed;
    });
}

void EventDispatcher::add(const QString& type, Key key, std::function<void(Event&)> call, int priority,
                          QObject* guard) {
    auto& list = _listeners[type];
    drop_dead(list);
    // Adding a listener again keeps its first priority and place, even when the new priority
    // differs.
    for (const auto& l : list)
        if (l->key == key)
            return;
    auto listener = std::make_shared<Listener>();
    listener->key = std::move(key);
    listener->priority = priority;
    listener->guarded = guard != nullptr;
    listener->guard = guard;
    listener->call = std::move(call);
    // Stops at the first lower priority, which puts equals in the order added. In a list of 5, 0,
    // 0 a new 3 goes before the first 0, and a new 0 goes to the end.
    auto pos = std::find_if(list.begin(), list.end(),
                            [priority](const std::shared_ptr<Listener>& l) { return l->priority < priority; });
    list.insert(pos, std::move(listener));
}

void EventDispatcher::remove(const QString& type, const Key& key) {
    auto it = _listeners.find(type);
    if (it == _listeners.end())
        return;
    auto& list = it.value();
    for (const auto& l : list)
        if (l->key == key)
            l->removed = true;
    drop_dead(list);
    if (list.empty())
        _listeners.erase(it);
}

bool EventDispatcher::contains(const QString& type, const Key& key) const {
    auto it = _listeners.constFind(type);
    if (it == _listeners.constEnd())
        return false;
    return std::any_of(it->begin(), it->end(), [&key](const std::shared_ptr<Listener>& l) {
        return !l->removed && (!l->guarded || l->guard) && l->key == key;
    });
}

bool EventDispatcher::has_event_listener(const QString& type) const {
    auto it = _listeners.constFind(type);
    if (it == _listeners.constEnd())
        return false;
    return std::any_of(it->begin(), it->end(), [](const std::shared_ptr<Listener>& l) {
        return !l->removed && (!l->guarded || l->guard);
    });
}

void EventDispatcher::dispatch_event(Event& event) {
    auto it = _listeners.find(event.type());
    if (it == _listeners.end())
        return;
    drop_dead(it.value());
    // A snapshot: listeners added during the dispatch wait for the next one.
    const std::vector<std::shared_ptr<Listener>> snapshot = it.value();
    EventDispatcher* previous_target = event._current_target;
    event._current_target = this;
    event._stopped = false;
    // Puts the earlier target back even when a listener throws, so an event passed on to another
    // dispatcher from inside a listener has its first target again afterwards.
    struct Restore {
        Event& e;
        EventDispatcher* t;
        ~Restore() { e._current_target = t; }
    } restore{event, previous_target};
    for (const auto& l : snapshot) {
        // Checked again for each listener, since one called earlier in this loop may have removed
        // it or destroyed its receiver.
        if (l->removed || (l->guarded && !l->guard))
            continue;
        l->call(event);
        if (event._stopped)
            break;
    }
}

void EventDispatcher::dispatch_event_safely(Event& event) {
    try {
        dispatch_event(event);
    } catch (const std::exception& e) {
        Diagnostics::write({QStringLiteral("a listener of %1 failed").arg(event.type()), QString::fromUtf8(e.what())});
    } catch (...) {
        Diagnostics::write({QStringLiteral("a listener of %1 failed").arg(event.type())});
    }
}

void EventDispatcher::remove_all_listeners() {
    // The flags are set before the lists go, so that a dispatch still under way calls none of
    // these listeners.
    for (auto& list : _listeners)
        for (auto& l : list)
            l->removed = true;
    _listeners.clear();
}

} // namespace platform
