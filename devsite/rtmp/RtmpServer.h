#pragma once

#include "FlvRecording.h"
#include "RtmpDirectory.h"

#include "platform/rtmp/Amf0Value.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class QTcpServer;
class QTemporaryDir;

namespace platform::rtmp {
struct CommandMessage;
struct RtmpMessage;
} // namespace platform::rtmp

namespace devsite {

class ChatApp;
class MediaApp;
class RtmpPeer;
class SyncObjectHub;

// The stand-in site's RTMP side on one loopback port: the media application
// and the chat application, chosen by the connect's "app". The applications'
// state (shared objects, who may come back to a chat) outlives the listener,
// so that stop() and restart() look to clients like a server going away and
// coming back.
//
// Its log says what the clients did, never a session id or a stream name.
class RtmpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_CONNECTIONS = 128;
    static constexpr qsizetype MAX_LOG_LINES = 10000;

    RtmpServer(QString media_app, QString chat_app, QString recordings_dir, RtmpDirectory directory,
               QObject* parent = nullptr);
    ~RtmpServer() override;

    // On 127.0.0.1; port 0 takes any free one, which restart() keeps.
    bool listen(quint16 port, QString* error = nullptr);
    quint16 port() const { return _port; }
    bool listening() const;
    // Stops listening and drops every connection.
    void stop();
    bool restart(QString* error = nullptr);
    void drop_connections();
    int connection_count() const { return static_cast<int>(_peers.size()); }

    SyncObjectHub& sync() { return *_sync; }
    ChatApp& chat() { return *_chat; }
    QList<RecordingInfo> recordings() const;
    QString recordings_dir() const;

    QStringList log() const { return _log; }
    void clear_log() { _log.clear(); }

private:
    void on_new_connection();
    void on_message(RtmpPeer& peer, const platform::rtmp::RtmpMessage& message);
    void on_command(RtmpPeer& peer, const platform::rtmp::CommandMessage& command, std::uint32_t stream_id);
    void on_connect(RtmpPeer& peer, const platform::rtmp::CommandMessage& command);
    void on_closed(RtmpPeer& peer);
    RtmpPeer* peer(quint64 id) const;
    void write_log(const QString& line);

    enum class App : std::uint8_t { NONE = 1, MEDIA, CHAT };
    struct Connection {
        RtmpPeer* peer = nullptr; // a child, deleted later once closed
        App app = App::NONE;
    };

    QString _media_app;
    QString _chat_app;
    RtmpDirectory _directory;
    std::unique_ptr<QTemporaryDir> _temporary_dir;
    std::unique_ptr<SyncObjectHub> _sync;
    std::unique_ptr<MediaApp> _media;
    std::unique_ptr<ChatApp> _chat;
    QPointer<QTcpServer> _listener;
    quint16 _port = 0;
    quint64 _next_id = 1;
    std::map<quint64, Connection> _peers;
    QStringList _log;
};

} // namespace devsite
