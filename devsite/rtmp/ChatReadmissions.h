#pragma once

#include <QHostAddress>
#include <QString>
#include <deque>
#include <optional>

namespace devsite {

// Who may come back to a chat room without a session id. A reconnecting
// client carries nothing that names it, so the session of an admitted
// connection that ended is kept for its address and room for WINDOW_MS, and
// the next connect without an argument from that address takes it, once.
class ChatReadmissions {
public:
    static constexpr qint64 WINDOW_MS = 60000;
    static constexpr std::size_t MAX_ENTRIES = 256;

    struct Entry {
        QHostAddress address;
        int room = 0;
        QString sid;
        QString login;
        qint64 expires_ms = 0;
    };

    // Times are platform::Clock's.
    void remember(const QHostAddress& address, int room, const QString& sid, const QString& login);
    std::optional<Entry> take(const QHostAddress& address, int room);
    void forget_all() { _entries.clear(); }

private:
    void expire(qint64 now_ms);

    std::deque<Entry> _entries; // oldest first
};

} // namespace devsite
