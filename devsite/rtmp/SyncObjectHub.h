#pragma once

#include "BroadcastSyncData.h"
#include "RtmpDirectory.h"

#include <QString>
#include <functional>
#include <map>
#include <set>

namespace devsite {

class RtmpPeer;

// The shared objects "broadcastSyncData" of all broadcasts, and which
// connections watch which. A change goes to every watcher at once.
class SyncObjectHub {
public:
    static constexpr std::size_t MAX_WATCHERS = 64;

    using PeerLookup = std::function<RtmpPeer*(quint64 id)>;

    SyncObjectHub(const RtmpDirectory& directory, PeerLookup peers);

    // The connection watches the broadcast's object from now on and gets its data.
    void watch(RtmpPeer& peer, int broadcast);
    void unwatch(quint64 peer);

    // False for a broadcast the site does not have.
    bool set_slot(int broadcast, const QString& slot, platform::rtmp::Amf0Value value);
    bool set_member(int broadcast, const QString& member, platform::rtmp::Amf0Value value);
    bool remove_slot(int broadcast, const QString& slot);
    bool clear(int broadcast);
    // The object's slots; undefined for a broadcast the site does not have.
    platform::rtmp::Amf0Value content(int broadcast);

private:
    BroadcastSyncData* data(int broadcast);
    void publish(int broadcast, const platform::rtmp::SharedObjectMessage& message);

    const RtmpDirectory& _directory;
    PeerLookup _peers;
    std::map<int, BroadcastSyncData> _objects;
    std::map<int, std::set<quint64>> _watchers;
    std::map<quint64, int> _watching;
};

} // namespace devsite
