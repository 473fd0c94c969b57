#pragma once

#include "RtmpDirectory.h"

#include "platform/rtmp/Amf0Value.h"
#include "platform/rtmp/SharedObjectMessage.h"

#include <QJsonValue>
#include <QString>

namespace devsite {

// The server's copy of one broadcast's shared object "broadcastSyncData": the
// slots objData and onliners, a version, and the message that tells
// subscribers of each change. Pure: the hub sends what it builds.
class BroadcastSyncData {
public:
    static inline const QString NAME = QStringLiteral("broadcastSyncData");
    static inline const QString OBJ_DATA = QStringLiteral("objData");
    static inline const QString ONLINERS = QStringLiteral("onliners");
    static constexpr std::size_t MAX_MEMBERS = 32;
    static constexpr qsizetype MAX_NAME_CHARS = 64;
    static constexpr qsizetype MAX_TEXT_CHARS = 4096;

    // objData as the site's record has it, and nobody watching.
    explicit BroadcastSyncData(const RtmpBroadcast& broadcast);

    const platform::rtmp::Amf0Value& content() const { return _slots; }
    std::uint32_t version() const { return _version; }

    // The answer to a subscriber's use: the data whole.
    platform::rtmp::SharedObjectMessage use_reply() const;

    // Each gives the message for the subscribers, or none (no events) when
    // the change is refused or changes nothing.
    platform::rtmp::SharedObjectMessage set_slot(const QString& slot, platform::rtmp::Amf0Value value);
    // An objData member; an undefined value removes it.
    platform::rtmp::SharedObjectMessage set_member(const QString& member, platform::rtmp::Amf0Value value);
    platform::rtmp::SharedObjectMessage remove_slot(const QString& slot);
    platform::rtmp::SharedObjectMessage clear();

    static bool valid_name(const QString& name);
    // JSON as AMF: objects keep their order, arrays become strict arrays; undefined stays undefined.
    static platform::rtmp::Amf0Value from_json(const QJsonValue& value, int depth = 0);

private:
    platform::rtmp::SharedObjectMessage message(std::vector<platform::rtmp::SharedObjectEvent> events);

    platform::rtmp::Amf0Value _slots = platform::rtmp::Amf0Value::object();
    std::uint32_t _version = 1;
};

} // namespace devsite
