#include "Source.h"

namespace platform::media {

Source::~Source() {
    // Subclasses stop their own capture; only the watches are left to undo.
    for (const QMetaObject::Connection& watch : std::as_const(_users))
        disconnect(watch);
}

void Source::acquire(QObject* user) {
    if (!user || _users.contains(user))
        return;
    const bool was_active = active();
    _users.insert(user, connect(user, &QObject::destroyed, this, [this, user] { release(user); }));
    if (!was_active)
        start_capture();
}

void Source::release(QObject* user) {
    const auto it = _users.find(user);
    if (it == _users.end())
        return;
    disconnect(it.value());
    _users.erase(it);
    if (!active())
        stop_capture();
}

} // namespace platform::media
