/*
 * Keeps one data object per broadcast and pushes its changes to the connections watching it.
 * Reads, changes and watch() first go through data(), which asks the directory whether the
 * broadcast still exists and builds the object on first use. A change returns a message, which
 * publish() sends to the watchers. _watchers and _watching hold the same pairs from both ends, so
 * they must change together; a peer watches at most one broadcast.
 */
#include "SyncObjectHub.h"

#include "RtmpPeer.h"

namespace devsite {

using platform::rtmp::Amf0Value;
using platform::rtmp::SharedObjectMessage;

SyncObjectHub::SyncObjectHub(const RtmpDirectory& directory, PeerLookup peers)
    : _directory(directory), _peers(std::move(peers)) {}

// The pointer survives additions for other broadcasts, since std::map does not move its elements,
// but a later call that finds this broadcast gone erases the object behind it.
BroadcastSyncData* SyncObjectHub::data(int broadcast) {
    const std::optional<RtmpBroadcast> b = _directory.broadcast(broadcast);
    if (!b) {
        // A broadcast that went keeps no object.
        _objects.erase(broadcast);
        return nullptr;
    }
    auto it = _objects.find(broadcast);
    if (it == _objects.end())
        it = _objects.emplace(broadcast, BroadcastSyncData(*b)).first;
    return &it->second;
}

void SyncObjectHub::watch(RtmpPeer& peer, int broadcast) {
    BroadcastSyncData* object = data(broadcast);
    if (!object)
        return;
    const auto current = _watching.find(peer.id());
    if (current != _watching.end() && current->second != broadcast)
        unwatch(peer.id());
    std::set<quint64>& watchers = _watchers[broadcast];
    // The limit applies to newcomers only: with 64 watchers a 65th peer gets no reply, while one
    // of the 64 may ask again and gets the data anew.
    if (!watchers.count(peer.id()) && watchers.size() >= MAX_WATCHERS)
        return;
    watchers.insert(peer.id());
    _watching[peer.id()] = broadcast;
    // Sent last, when both maps already hold the peer, so that an unwatch() during the send finds
    // complete entries.
    peer.send(object->use_reply().message());
}

void SyncObjectHub::unwatch(quint64 peer) {
    const auto it = _watching.find(peer);
    if (it == _watching.end())
        return;
    auto watchers = _watchers.find(it->second);
    if (watchers != _watchers.end()) {
        watchers->second.erase(peer);
        if (watchers->second.empty())
            _watchers.erase(watchers);
    }
    _watching.erase(it);
}

void SyncObjectHub::publish(int broadcast, const SharedObjectMessage& message) {
    if (message.events.empty())
        return;
    const auto it = _watchers.find(broadcast);
    if (it == _watchers.end())
        return;
    const platform::rtmp::RtmpMessage m = message.message();
    // A send may close a peer that does not read, and so change the set.
    const std::set<quint64> watchers = it->second;
    // The copy may name peers that have left since, so each id is looked up just before its send
    // and a null result is skipped.
    for (quint64 id : watchers)
        if (RtmpPeer* peer = _peers(id))
            peer->send(m);
}

bool SyncObjectHub::set_slot(int broadcast, const QString& slot, Amf0Value value) {
    BroadcastSyncData* object = data(broadcast);
    if (!object || !BroadcastSyncData::valid_name(slot))
        return false;
    // A message without events is dropped by publish(), and the call still returns true.
    publish(broadcast, object->set_slot(slot, std::move(value)));
    return true;
}

bool SyncObjectHub::set_member(int broadcast, const QString& member, Amf0Value value) {
    BroadcastSyncData* object = data(broadcast);
    if (!object || !BroadcastSyncData::valid_name(member))
        return false;
    publish(broadcast, object->set_member(member, std::move(value)));
    return true;
}

bool SyncObjectHub::remove_slot(int broadcast, const QString& slot) {
    BroadcastSyncData* object = data(broadcast);
    if (!object)
        return false;
    publish(broadcast, object->remove_slot(slot));
    return true;
}

bool SyncObjectHub::clear(int broadcast) {
    BroadcastSyncData* object = data(broadcast);
    if (!object)
        return false;
    publish(broadcast, object->clear());
    return true;
}

Amf0Value SyncObjectHub::content(int broadcast) {
    BroadcastSyncData* object = data(broadcast);
    return object ? object->content() : Amf0Value();
}

} // namespace devsite
