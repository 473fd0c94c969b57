#pragma once

#include "Event.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace platform {

namespace detail {

template <class M> struct ListenerMethod;
template <class R, class E> struct ListenerMethod<void (R::*)(E&)> {
    using Receiver = R;
    static void call(R* r, void (R::*m)(E&), Event& e) {
        if (auto* typed = dynamic_cast<E*>(&e))
            (r->*m)(*typed);
    }
};
template <class R, class E> struct ListenerMethod<void (R::*)(E*)> {
    using Receiver = R;
    static void call(R* r, void (R::*m)(E*), Event& e) { (r->*m)(dynamic_cast<E*>(&e)); }
};
template <class R> struct ListenerMethod<void (R::*)()> {
    using Receiver = R;
    static void call(R* r, void (R::*m)(), Event&) { (r->*m)(); }
};

template <class M> QByteArray method_key(M method) {
    QByteArray key(typeid(M).name());
    key.append(reinterpret_cast<const char*>(&method), sizeof(M));
    return key;
}

} // namespace detail

// Listeners per event type, kept as a set: a listener is its receiver and its
// member function, so adding it twice changes nothing and removing it needs no
// token. Higher priority runs first, equal priorities in the order added. A
// listener removed during a dispatch is not called after its removal; one added
// during a dispatch waits for the next one.
//
// Lifetime: a receiver that is a QObject is watched and its listeners are
// dropped once it is destroyed. Any other receiver must remove its listeners
// before it goes. A weak listener (weak = true) requires a QObject receiver;
// strong and weak differ only in intent here, since the dispatcher never owns
// a receiver.
class EventDispatcher {
public:
    EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;
    virtual ~EventDispatcher();

    template <class R, class M>
    void add_event_listener(const QString& type, R* receiver, M method, int priority = 0, bool weak = false) {
        using Traits = detail::ListenerMethod<M>;
        using Base = typename Traits::Receiver;
        static_assert(std::is_base_of_v<Base, R>, "the method must belong to the receiver");
        if constexpr (!std::is_base_of_v<QObject, R>)
            Q_ASSERT_X(!weak, "add_event_listener", "a weak listener needs a QObject receiver");
        if (!receiver)
            return;
        Base* base = receiver;
        auto call = [base, method](Event& e) { Traits::call(base, method, e); };
        QObject* guard = nullptr;
        if constexpr (std::is_base_of_v<QObject, R>)
            guard = receiver;
        add(type, Key{static_cast<const void*>(base), detail::method_key(method)}, std::move(call), priority,
            guard);
    }

    template <class R, class M> void remove_event_listener(const QString& type, R* receiver, M method) {
        using Base = typename detail::ListenerMethod<M>::Receiver;
        const Base* base = receiver;
        remove(type, Key{static_cast<const void*>(base), detail::method_key(method)});
    }

    template <class R, class M> bool has_listener(const QString& type, R* receiver, M method) const {
        using Base = typename detail::ListenerMethod<M>::Receiver;
        const Base* base = receiver;
        return contains(type, Key{static_cast<const void*>(base), detail::method_key(method)});
    }

    bool has_event_listener(const QString& type) const;

    // Delivers the event to the listeners of its type, in order. Exceptions of a
    // listener reach the caller, as they would from a direct call.
    void dispatch_event(Event& event);
    // The same for events that come from the event loop (network, timers, the
    // window system): a listener's exception is written to the diagnostics and
    // goes no further, since nothing may unwind into the event loop.
    void dispatch_event_safely(Event& event);

    void remove_all_listeners();

private:
    struct Key {
        const void* receiver = nullptr;
        QByteArray method;
        bool operator==(const Key& o) const { return receiver == o.receiver && method == o.method; }
    };
    struct Listener {
        Key key;
        int priority = 0;
        bool guarded = false;
        QPointer<QObject> guard;
        std::function<void(Event&)> call;
        bool removed = false;
    };

    void add(const QString& type, Key key, std::function<void(Event&)> call, int priority, QObject* guard);
    void remove(const QString& type, const Key& key);
    bool contains(const QString& type, const Key& key) const;
    void drop_dead(std::vector<std::shared_ptr<Listener>>& list);

    QHash<QString, std::vector<std::shared_ptr<Listener>>> _listeners;
};

} // namespace platform
