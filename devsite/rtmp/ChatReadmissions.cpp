/*
 * Holds the sessions of ended chat connections in a queue and gives each out at most once. Nothing
 * runs on a timer: remember and take drop expired entries before they do their own work.
 */
#include "ChatReadmissions.h"

#include "platform/Clock.h"

#include <algorithm>

namespace devsite {

namespace {
qint64 now_ms() {
    return platform::Clock::now().toMSecsSinceEpoch();
}
} // namespace

void ChatReadmissions::expire(qint64 now) {
    std::erase_if(_entries, [now](const Entry& e) { return e.expires_ms <= now; });
}

void ChatReadmissions::remember(const QHostAddress& address, int room, const QString& sid,
                                const QString& login) {
    const qint64 now = now_ms();
    expire(now);
    // One entry per address and room: the latest connection's session.
    std::erase_if(_entries, [&](const Entry& e) { return e.room == room && e.address.isEqual(address); });
    _entries.push_back(Entry{address, room, sid, login, now + WINDOW_MS});
    // With 256 entries stored, a new one pushes out the oldest.
    while (_entries.size() > MAX_ENTRIES)
        _entries.pop_front();
}

std::optional<ChatReadmissions::Entry> ChatReadmissions::take(const QHostAddress& address, int room) {
    expire(now_ms());
    const auto it = std::find_if(_entries.rbegin(), _entries.rend(), [&](const Entry& e) {
        return e.room == room && e.address.isEqual(address);
    });
    if (it == _entries.rend())
        return std::nullopt;
    Entry entry = *it;
    // A reverse iterator's base() lies one element past its target, so the next one's base is the
    // match itself.
    _entries.erase(std::next(it).base());
    return entry;
}

} // namespace devsite
