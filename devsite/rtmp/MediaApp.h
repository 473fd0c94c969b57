#pragma once

#include "FlvRecording.h"
#include "RtmpDirectory.h"

#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/RtmpMessage.h"

#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace devsite {

class RtmpPeer;
class SyncObjectHub;

// The media application: publishing under the stream names that the address
// endpoint issued, each publish recorded as a file of its own, and the
// broadcast's shared object for the connection that publishes it.
//
// A connection learns its broadcast from what it publishes; a shared object
// asked for before that is answered at the publish.
class MediaApp {
public:
    static constexpr std::uint32_t MAX_STREAMS = 8;
    static constexpr std::size_t MAX_RECORDINGS_LISTED = 1000;
    static constexpr int MAX_NUMBER = 100000;

    using Log = std::function<void(const QString& line)>;
    using PeerLookup = std::function<RtmpPeer*(quint64 id)>;

    MediaApp(const RtmpDirectory& directory, SyncObjectHub& hub, QString recordings_dir, PeerLookup peers,
             Log log);
    ~MediaApp();

    void connect(RtmpPeer& peer, const platform::rtmp::CommandMessage& command);
    void command(RtmpPeer& peer, const platform::rtmp::CommandMessage& command, std::uint32_t stream_id);
    void message(RtmpPeer& peer, const platform::rtmp::RtmpMessage& message);
    void closed(RtmpPeer& peer);

    const QString& recordings_dir() const { return _dir; }
    QList<RecordingInfo> recordings() const;

private:
    struct Stream {
        QString name;
        int broadcast = 0;
        std::shared_ptr<FlvRecording> recording;
    };
    struct Session {
        int broadcast = 0;
        bool use_pending = false;
        std::uint32_t next_stream = 1;
        std::map<std::uint32_t, Stream> streams; // created; publishing once it has a name
    };

    void publish(RtmpPeer& peer, Session& session, const platform::rtmp::CommandMessage& command,
                 std::uint32_t stream_id);
    void take_over(const QString& name, quint64 newcomer);
    std::shared_ptr<FlvRecording> record(const QString& name, int broadcast);
    static void end(Stream& stream);
    void media(Session& session, const platform::rtmp::RtmpMessage& message);
    void shared_object(RtmpPeer& peer, Session& session, const platform::rtmp::RtmpMessage& message);
    static void answer(RtmpPeer& peer, const platform::rtmp::CommandMessage& command,
                       platform::rtmp::Amf0Value result);
    static void status(RtmpPeer& peer, std::uint32_t stream_id, const QString& code, const QString& level,
                       const QString& description);

    const RtmpDirectory& _directory;
    SyncObjectHub& _hub;
    QString _dir;
    PeerLookup _peers;
    Log _log;
    std::map<quint64, Session> _sessions;
    std::map<QString, int> _numbers; // the last recording's number per stream name
    std::deque<std::shared_ptr<FlvRecording>> _recordings;
};

} // namespace devsite
