/*
 * Accepts published streams, writes each to an FLV recording and ties the connection to its
 * broadcast's shared object. connect makes the session, createStream adds a slot to it, and
 * publish names the slot and opens the file; message then finds the recording by stream id.
 * Commands and messages from a peer without a session are ignored. An accepted publish sets the
 * session's broadcast, and a shared-object use that comes earlier waits in use_pending. end closes
 * a slot's file and frees its name.
 */
#include "MediaApp.h"

#include "BroadcastSyncData.h"
#include "RtmpPeer.h"
#include "SyncObjectHub.h"

#include "platform/rtmp/ControlMessages.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/SharedObjectMessage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace devsite {

using namespace platform::rtmp;

namespace {
const QString PUBLISH_START = QStringLiteral("NetStream.Publish.Start");
const QString BAD_NAME = QStringLiteral("NetStream.Publish.BadName");
const QString UNPUBLISHED = QStringLiteral("NetStream.Unpublish.Success");

QString file_name_part(const QString& name) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    return QString(name).replace(unsafe, QStringLiteral("_")).left(128);
}
} // namespace

MediaApp::MediaApp(const RtmpDirectory& directory, SyncObjectHub& hub, QString recordings_dir,
                   PeerLookup peers, Log log)
    : _directory(directory), _hub(hub), _dir(std::move(recordings_dir)), _peers(std::move(peers)),
      _log(std::move(log)) {}

MediaApp::~MediaApp() {
    for (auto& [id, session] : _sessions)
        for (auto& [stream_id, stream] : session.streams)
            end(stream);
}

// Transaction 0 asks for no reply, so nothing is sent for it.
void MediaApp::answer(RtmpPeer& peer, const CommandMessage& command, Amf0Value result) {
    if (command.transaction_id != 0)
        peer.send_command(CommandMessage{
            QStringLiteral("_result"), command.transaction_id, Amf0Value::null(), {std::move(result)}});
}

// The status travels on the stream it concerns, not on the connection's stream 0, so the client
// can match it to the right publish.
void MediaApp::status(RtmpPeer& peer, std::uint32_t stream_id, const QString& code, const QString& level,
                      const QString& description) {
    peer.send_command(CommandMessage{QStringLiteral("onStatus"),
                                     0,
                                     Amf0Value::null(),
                                     {NetStatusEvent::make_info(code, level, description)}},
                      stream_id);
}

void MediaApp::connect(RtmpPeer& peer, const CommandMessage& command) {
    _sessions[peer.id()] = Session{};
    Amf0Value properties = Amf0Value::object();
    properties.set("fmsVer", "FMS/3,5,7,7009");
    properties.set("capabilities", 31);
    Amf0Value info =
        NetStatusEvent::make_info(QStringLiteral("NetConnection.Connect.Success"), QStringLiteral("status"),
                                  QStringLiteral("Connection succeeded."));
    info.set("objectEncoding", 0);
    peer.send_session_setup();
    peer.send_command(CommandMessage{
        QStringLiteral("_result"), command.transaction_id, std::move(properties), {std::move(info)}});
    _log(QStringLiteral("connect media accepted"));
}

void MediaApp::command(RtmpPeer& peer, const CommandMessage& c, std::uint32_t stream_id) {
    const auto it = _sessions.find(peer.id());
    if (it == _sessions.end())
        return;
    Session& session = it->second;
    if (c.name == QLatin1String("releaseStream") || c.name == QLatin1String("FCPublish")) {
        // Names are judged at the publish itself.
        answer(peer, c, Amf0Value());
    } else if (c.name == QLatin1String("createStream")) {
        if (session.streams.size() >= MAX_STREAMS) {
            peer.close(QStringLiteral("too many streams"));
            return;
        }
        // Ids start at 1 and are not reused within a session, so late media for a deleted stream
        // finds no slot instead of landing in a newer recording.
        const std::uint32_t id = session.next_stream++;
        session.streams[id] = Stream{};
        answer(peer, c, Amf0Value(id));
    } else if (c.name == QLatin1String("publish")) {
        publish(peer, session, c, stream_id);
    } else if (c.name == QLatin1String("FCUnpublish")) {
        // Anything from the question mark on is cut, as publish does, so cam7?k=1 ends the stream
        // stored as cam7. The slot itself stays and can publish again.
        const QString name = c.first_arg().text().section(QLatin1Char('?'), 0, 0);
        for (auto& [id, stream] : session.streams) {
            if (!stream.name.isEmpty() && stream.name == name) {
                end(stream);
                status(peer, id, UNPUBLISHED, QStringLiteral("status"), QString());
            }
        }
        answer(peer, c, Amf0Value());
    } else if (c.name == QLatin1String("deleteStream") || c.name == QLatin1String("closeStream")) {
        // closeStream means the stream it was sent on, while deleteStream names its target in the
        // first argument. A negative number is raised to 0, which matches no slot because ids
        // start at 1.
        const auto id = c.name == QLatin1String("closeStream")
                            ? stream_id
                            : static_cast<std::uint32_t>(std::max(0.0, c.first_arg().to_number()));
        const auto s = session.streams.find(id);
        if (s != session.streams.end()) {
            end(s->second);
            session.streams.erase(s);
        }
    } else if (c.transaction_id != 0) {
        peer.send_command(CommandMessage{
            QStringLiteral("_error"),
            c.transaction_id,
            Amf0Value::null(),
            {NetStatusEvent::make_info(QStringLiteral("NetConnection.Call.Failed"), QStringLiteral("error"),
                                       QStringLiteral("Method not found."))}});
    }
}

// The slot and the name are checked before anything changes, so a refused publish ends no
// recording and takes over no other connection.
void MediaApp::publish(RtmpPeer& peer, Session& session, const CommandMessage& c, std::uint32_t stream_id) {
    const auto s = session.streams.find(stream_id);
    if (s == session.streams.end()) {
        peer.close(QStringLiteral("publish on a stream that was never created"));
        return;
    }
    const QString name = c.first_arg().text().section(QLatin1Char('?'), 0, 0);
    const int broadcast = name.isEmpty() ? 0 : _directory.stream_broadcast(name);
    if (broadcast == 0) {
        _log(QStringLiteral("publish refused"));
        status(peer, stream_id, BAD_NAME, QStringLiteral("error"), QStringLiteral("No such stream."));
        peer.close_after_flush(QStringLiteral("a stream name the site did not issue"));
        return;
    }
    Stream& stream = s->second;
    // A repeated publish of the same name keeps the current recording instead of splitting it into
    // a second file.
    if (stream.name == name && stream.recording)
        return;
    // A slot that switches to another name must close its earlier file first.
    end(stream);
    // A reconnecting publisher may come back before its old link is known to be gone.
    take_over(name, peer.id());
    stream.name = name;
    stream.broadcast = broadcast;
    // A failed recording does not fail the publish: the client still gets its start status, the
    // log shows number 0, and media drops what arrives.
    stream.recording = record(name, broadcast);
    session.broadcast = broadcast;
    peer.send(ControlMessages::stream_begin(stream_id));
    status(peer, stream_id, PUBLISH_START, QStringLiteral("status"), QStringLiteral("Publishing."));
    _log(QStringLiteral("publish %1 #%2")
             .arg(broadcast)
             .arg(stream.recording ? stream.recording->info().number : 0));
    // The flag is cleared so that a later publish on this connection does not repeat the
    // subscription.
    if (session.use_pending) {
        session.use_pending = false;
        _hub.watch(peer, broadcast);
    }
}

// Only slots whose file is still open count as older publishers, and the newcomer's own session is
// left alone. Ids are collected before any close, because a close can lead to closed, which erases
// from _sessions and would upset the loop.
void MediaApp::take_over(const QString& name, quint64 newcomer) {
    std::vector<quint64> older;
    for (auto& [id, session] : _sessions) {
        if (id == newcomer)
            continue;
        for (auto& [stream_id, stream] : session.streams)
            if (stream.name == name && stream.recording && stream.recording->info().open)
                older.push_back(id);
    }
    for (quint64 id : older)
        if (RtmpPeer* peer = _peers(id))
            peer->close(QStringLiteral("a newer publish of the stream took over"));
}

std::shared_ptr<FlvRecording> MediaApp::record(const QString& name, int broadcast) {
    if (!QDir().mkpath(_dir)) {
        _log(QStringLiteral("recording failed: no folder"));
        return nullptr;
    }
    // The reference keeps the count in _numbers between calls. After a restart it begins at 0
    // again and steps past files already on disk: with cam_1.flv and cam_2.flv present, the next
    // recording is cam_3.flv.
    int& number = _numbers[name];
    QString error;
    while (number < MAX_NUMBER) {
        ++number;
        const QString path =
            QDir(_dir).filePath(QStringLiteral("%1_%2.flv").arg(file_name_part(name)).arg(number));
        if (QFileInfo::exists(path))
            continue;
        auto recording = std::make_shared<FlvRecording>(path, broadcast, number);
        // A failed open ends the search, since a cause such as a full disk or a read-only folder
        // would fail for the following numbers too.
        if (!recording->open(&error))
            break;
        _recordings.push_back(recording);
        // Dropping an entry only shortens the list: the file stays on disk, and a stream still
        // recording holds its own pointer.
        while (_recordings.size() > MAX_RECORDINGS_LISTED)
            _recordings.pop_front();
        return recording;
    }
    _log(QStringLiteral("recording failed: ") + error);
    return nullptr;
}

// The file is closed explicitly because _recordings shares the object, so resetting the slot's
// pointer alone could leave it open. On an idle slot this has no effect, so callers need not check
// first.
void MediaApp::end(Stream& stream) {
    if (stream.recording)
        stream.recording->close();
    stream.recording.reset();
    stream.name.clear();
}

void MediaApp::message(RtmpPeer& peer, const RtmpMessage& m) {
    const auto it = _sessions.find(peer.id());
    if (it == _sessions.end())
        return;
    switch (m.type) {
    case message_type::AUDIO:
    case message_type::VIDEO:
    case message_type::DATA_AMF0:
    case message_type::DATA_AMF3:
        media(it->second, m);
        return;
    case message_type::AGGREGATE: {
        bool ok = true;
        // Nested aggregates are skipped. The parts that could be split off are still recorded
        // before a malformed message closes the peer.
        for (const RtmpMessage& part : RtmpMessage::split_aggregate(m, &ok))
            if (part.type != message_type::AGGREGATE)
                media(it->second, part);
        if (!ok)
            peer.close(QStringLiteral("a malformed aggregate message"));
        return;
    }
    case message_type::SHARED_OBJECT_AMF0:
    case message_type::SHARED_OBJECT_AMF3:
        shared_object(peer, it->second, m);
        return;
    default:
        return;
    }
}

// Media for an unknown slot, or for one without a recording, is dropped without an error to the
// client.
void MediaApp::media(Session& session, const RtmpMessage& m) {
    const auto s = session.streams.find(m.stream_id);
    if (s == session.streams.end() || !s->second.recording)
        return;
    FlvRecording& recording = *s->second.recording;
    if (m.type == message_type::AUDIO || m.type == message_type::VIDEO) {
        recording.add(m.type, m.timestamp_ms, m.payload);
        return;
    }
    // Of the data messages only metadata is kept; other handlers are left out of the file.
    DataMessage data;
    if (!DataMessage::parse(m, data))
        return;
    // "@setDataFrame" asks the server to keep what follows as the stream's metadata.
    if (data.handler == QLatin1String("@setDataFrame") && !data.values.empty()) {
        // The first value becomes the new handler: @setDataFrame, onMetaData, object is stored as
        // onMetaData, object, the form FLV readers expect in a script tag.
        DataMessage kept{data.values.front().text(), {data.values.begin() + 1, data.values.end()}};
        recording.add(message_type::DATA_AMF0, 0, kept.encode());
    } else if (data.handler == QLatin1String("onMetaData")) {
        recording.add(message_type::DATA_AMF0, 0, data.encode());
    }
}

void MediaApp::shared_object(RtmpPeer& peer, Session& session, const RtmpMessage& m) {
    SharedObjectMessage message;
    if (!SharedObjectMessage::parse(m, message)) {
        peer.close(QStringLiteral("a malformed shared-object message"));
        return;
    }
    // Only the broadcast's object is served; others are not answered, as some servers do.
    if (message.name != BroadcastSyncData::NAME)
        return;
    // Events apply in order, so a use followed by a release in one message leaves the peer
    // unsubscribed.
    for (const SharedObjectEvent& e : message.events) {
        if (e.type == SharedObjectEvent::Type::USE) {
            if (session.broadcast != 0)
                _hub.watch(peer, session.broadcast);
            else
                session.use_pending = true;
        } else if (e.type == SharedObjectEvent::Type::RELEASE) {
            // A use still waiting must be cancelled too, or the next publish would subscribe a
            // client that has already let go.
            session.use_pending = false;
            _hub.unwatch(peer.id());
        }
        // Change requests are not taken: the site owns the data.
    }
}

// The files are closed before the session goes, so recordings() lists them as finished once the
// publisher has left.
void MediaApp::closed(RtmpPeer& peer) {
    const auto it = _sessions.find(peer.id());
    if (it == _sessions.end())
        return;
    for (auto& [id, stream] : it->second.streams)
        end(stream);
    _sessions.erase(it);
    _hub.unwatch(peer.id());
}

// Sizes and open flags are read at the time of the call, and the list runs from the oldest
// recording kept to the newest.
QList<RecordingInfo> MediaApp::recordings() const {
    QList<RecordingInfo> out;
    for (const auto& r : _recordings)
        out.append(r->info());
    return out;
}

} // namespace devsite
