// Site: the controls of the RTMP side, and the stream names it may accept.
#include "devsite/Site.h"

#include "BroadcastSyncData.h"
#include "ChatApp.h"
#include "RtmpServer.h"
#include "SyncObjectHub.h"
#include "devsite/Accounts.h"
#include "devsite/Broadcasts.h"

namespace devsite {

// Text that reads as a whole number is compared with ids only: "42" finds broadcast 42, never an
// owner whose login is 42. Other text is matched to the owner without regard to case, and the
// first match wins. 0 means none, which the callers below test before they touch the RTMP side.
int Site::broadcast_id(const QString& login_or_broadcast) const {
    bool number = false;
    const int id = login_or_broadcast.toInt(&number);
    for (const Broadcast* b : _broadcasts->all()) {
        if (number ? b->id == id : b->owner.toCaseFolded() == login_or_broadcast.toCaseFolded())
            return b->id;
    }
    return 0;
}

void Site::issue_stream(const QJsonValue& view_url_reply) {
    const QJsonObject o = view_url_reply.toObject();
    const QString name = o.value(QStringLiteral("_streamName")).toString();
    const int id = o.value(QStringLiteral("video_id")).toInt();
    // A missing field, or one of another type, reads as empty or 0, so a reply that hands out no
    // stream records nothing.
    if (name.isEmpty() || id == 0)
        return;
    // Names of broadcasts that went are no longer issued.
    for (auto it = _issued_streams.begin(); it != _issued_streams.end();)
        it = _broadcasts->by_id(it.value()) ? std::next(it) : _issued_streams.erase(it);
    _issued_streams.insert(name, id);
}

// A name counts only if it was issued and is still the broadcast's current one: once the broadcast
// gets another stream name, the old one yields 0. Both comparisons go through same_secret(), hence
// a walk and not a lookup by key.
int Site::issued_stream_broadcast(const QString& stream_name) const {
    for (auto it = _issued_streams.begin(); it != _issued_streams.end(); ++it) {
        if (!Accounts::same_secret(it.key(), stream_name))
            continue;
        for (const Broadcast* b : _broadcasts->all())
            if (b->id == it.value() && Accounts::same_secret(b->stream_name, stream_name))
                return b->id;
    }
    return 0;
}

// A count of 0 is valid; -1 is refused before the hub is asked.
bool Site::set_onliners(const QString& login_or_broadcast, int count) {
    const int id = broadcast_id(login_or_broadcast);
    return id != 0 && count >= 0 && _rtmp->sync().set_slot(id, BroadcastSyncData::ONLINERS, count);
}

// Undefined, which the controls pass when no value was given, goes through from_json() like any
// other value.
bool Site::set_sync_member(const QString& login_or_broadcast, const QString& name, const QJsonValue& value) {
    const int id = broadcast_id(login_or_broadcast);
    return id != 0 && _rtmp->sync().set_member(id, name, BroadcastSyncData::from_json(value));
}

// False stands for an unknown broadcast as well as for a refusal by the hub; the caller cannot
// tell them apart.
bool Site::remove_sync_slot(const QString& login_or_broadcast, const QString& slot) {
    const int id = broadcast_id(login_or_broadcast);
    return id != 0 && _rtmp->sync().remove_slot(id, slot);
}

bool Site::clear_sync(const QString& login_or_broadcast) {
    const int id = broadcast_id(login_or_broadcast);
    return id != 0 && _rtmp->sync().clear(id);
}

// The default value returned for an unknown broadcast is undefined, and the controls turn that
// into a 404.
platform::rtmp::Amf0Value Site::sync_data(const QString& login_or_broadcast) const {
    const int id = broadcast_id(login_or_broadcast);
    return id != 0 ? _rtmp->sync().content(id) : platform::rtmp::Amf0Value();
}

bool Site::say_in_chat(const QString& login_or_broadcast, const QString& login, const QString& nick,
                       const QString& text, bool markup) {
    const int id = broadcast_id(login_or_broadcast);
    return id != 0 && _rtmp->chat().say(id, login, nick, text, markup);
}

// The listener stays open, so clients can come back at once; after stop_rtmp() they cannot until
// start_rtmp().
void Site::drop_rtmp_connections() {
    _rtmp->drop_connections();
}

void Site::stop_rtmp() {
    _rtmp->stop();
}

// Uses the port of the last successful listen, and succeeds without doing anything if the server
// is still listening.
bool Site::start_rtmp(QString* error) {
    return _rtmp->restart(error);
}

// Counts from the accept on, so connections that have not sent their connect yet are included.
int Site::rtmp_connections() const {
    return _rtmp->connection_count();
}

// An unknown broadcast gives 0, the same as a chat with nobody in it.
int Site::chat_members(const QString& login_or_broadcast) const {
    const int id = broadcast_id(login_or_broadcast);
    return id != 0 ? _rtmp->chat().members(id) : 0;
}

QList<RecordingInfo> Site::recordings() const {
    return _rtmp->recordings();
}

QString Site::recordings_dir() const {
    return _rtmp->recordings_dir();
}

QStringList Site::rtmp_log() const {
    return _rtmp->log();
}

void Site::clear_rtmp_log() {
    _rtmp->clear_log();
}

} // namespace devsite
