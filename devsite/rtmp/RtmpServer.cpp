/*
 * Listens on the loopback port, owns the peers and hands their messages to the media or the chat
 * application. Each accepted socket becomes a RtmpPeer in _peers under an id of its own, without
 * an application until its connect names one. Commands then go to that application, while other
 * messages reach only the media side. The applications find peers by id through a lookup, so a
 * connection that has ended yields null and not a stale pointer. However a peer ends, on_closed()
 * takes it out of the map and tells its application.
 */
#include "RtmpServer.h"

#include "ChatApp.h"
#include "MediaApp.h"
#include "RtmpPeer.h"
#include "SyncObjectHub.h"

#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/RtmpUrl.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <vector>

namespace devsite {

using namespace platform::rtmp;

RtmpServer::RtmpServer(QString media_app, QString chat_app, QString recordings_dir, RtmpDirectory directory,
                       QObject* parent)
    : QObject(parent), _media_app(std::move(media_app)), _chat_app(std::move(chat_app)),
      _directory(std::move(directory)) {
    // Without a configured folder the recordings go to a temporary one, which is removed with this
    // server. It is declared before _media and therefore outlives it.
    if (recordings_dir.isEmpty()) {
        _temporary_dir = std::make_unique<QTemporaryDir>();
        recordings_dir = _temporary_dir->path();
    }
    auto lookup = [this](quint64 id) { return peer(id); };
    auto log = [this](const QString& line) { write_log(line); };
    // The applications are given the _directory member, as the parameter has been moved from. The
    // hub comes first because MediaApp takes a reference to it.
    _sync = std::make_unique<SyncObjectHub>(_directory, lookup);
    _media = std::make_unique<MediaApp>(_directory, *_sync, recordings_dir, lookup, log);
    _chat = std::make_unique<ChatApp>(_directory, lookup, log);
}

// The peers are children and would be deleted only by the QObject base, after _media and _chat are
// gone.
RtmpServer::~RtmpServer() {
    // The applications hear of every connection's end while they still exist.
    stop();
}

bool RtmpServer::listen(quint16 port, QString* error) {
    // When already listening, the port asked for is not looked at and the call succeeds.
    if (listening())
        return true;
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error =
                QStringLiteral("cannot listen for RTMP on port %1: %2").arg(port).arg(server->errorString());
        delete server;
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, &RtmpServer::on_new_connection);
    _listener = server;
    // The real port is kept: after listen(0) got, say, 50123, restart() asks for 50123 again.
    // stop() leaves it as it is.
    _port = server->serverPort();
    return true;
}

bool RtmpServer::listening() const {
    return _listener && _listener->isListening();
}

void RtmpServer::stop() {
    if (_listener) {
        // The listener goes first, so that no new connection is accepted while the old ones are
        // dropped.
        _listener->close();
        _listener->deleteLater();
        _listener = nullptr;
    }
    drop_connections();
}

bool RtmpServer::restart(QString* error) {
    return listen(_port, error);
}

void RtmpServer::drop_connections() {
    // Closing a peer erases its entry through on_closed(), which would break a loop over _peers
    // itself. Hence the ids are copied, and each is looked up again in case an earlier close ended
    // it too.
    std::vector<quint64> ids;
    for (const auto& [id, connection] : _peers)
        ids.push_back(id);
    for (quint64 id : ids)
        if (RtmpPeer* p = peer(id))
            p->close(QStringLiteral("dropped by the site"));
}

RtmpPeer* RtmpServer::peer(quint64 id) const {
    const auto it = _peers.find(id);
    return it == _peers.end() ? nullptr : it->second.peer;
}

void RtmpServer::write_log(const QString& line) {
    if (_log.size() >= MAX_LOG_LINES)
        _log.removeFirst();
    _log.append(line);
}

QList<RecordingInfo> RtmpServer::recordings() const {
    return _media->recordings();
}

QString RtmpServer::recordings_dir() const {
    return _media->recordings_dir();
}

void RtmpServer::on_new_connection() {
    // One signal may stand for several waiting sockets, so all are taken. The listener is checked
    // again each round, as it may have been stopped meanwhile.
    while (QTcpSocket* socket = _listener ? _listener->nextPendingConnection() : nullptr) {
        if (_peers.size() >= std::size_t(MAX_CONNECTIONS)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Ids count up and are not used again, so an old id cannot find a newer connection.
        const quint64 id = _next_id++;
        auto* p = new RtmpPeer(id, socket, this);
        // Registered before start(), which may read a message at once; on_message() ignores a peer
        // that it does not find in the map.
        _peers[id] = Connection{p, App::NONE};
        p->start([this](RtmpPeer& peer, const RtmpMessage& m) { on_message(peer, m); },
                 [this](RtmpPeer& peer) { on_closed(peer); });
    }
}

void RtmpServer::on_message(RtmpPeer& peer, const RtmpMessage& m) {
    const auto it = _peers.find(peer.id());
    if (it == _peers.end())
        return;
    if (m.type == message_type::COMMAND_AMF0 || m.type == message_type::COMMAND_AMF3) {
        CommandMessage command;
        if (!CommandMessage::parse(m, command)) {
            peer.close(QStringLiteral("a malformed command"));
            return;
        }
        on_command(peer, command, m.stream_id);
        return;
    }
    // Chat clients have nothing else to say; clients that have not connected yet neither.
    if (it->second.app == App::MEDIA)
        _media->message(peer, m);
}

void RtmpServer::on_command(RtmpPeer& peer, const CommandMessage& c, std::uint32_t stream_id) {
    const App app = _peers[peer.id()].app;
    if (c.name == QLatin1String("connect")) {
        // Connect is taken once and on stream 0 only; a repeat, or one on another stream, ends the
        // connection.
        if (app != App::NONE || stream_id != 0)
            peer.close(QStringLiteral("a second connect"));
        else
            on_connect(peer, c);
        return;
    }
    switch (app) {
    case App::NONE:
        peer.close(QStringLiteral("a command before connect"));
        return;
    case App::MEDIA:
        _media->command(peer, c, stream_id);
        return;
    case App::CHAT:
        _chat->command(peer, c);
        return;
    }
}

void RtmpServer::on_connect(RtmpPeer& peer, const CommandMessage& c) {
    RtmpUrl url;
    url.app = c.object["app"].text();
    const QString application = url.application();
    Connection& connection = _peers[peer.id()];
    // An empty application name matches nothing, even if the configured name is empty as well.
    if (!application.isEmpty() && application == _media_app) {
        // Set before the application sees the connect: if it closes the peer there, on_closed()
        // reads this field to know whom to tell. The entry may be gone after that call, so the
        // reference is not used again.
        connection.app = App::MEDIA;
        peer.greeted();
        _media->connect(peer, c);
        return;
    }
    if (!application.isEmpty() && application == _chat_app) {
        connection.app = App::CHAT;
        // Unlike the media branch, this one does not call greeted(), so the greeting deadline
        // still runs when ChatApp takes over.
        _chat->connect(peer, url.instance(), c);
        return;
    }
    write_log(QStringLiteral("connect refused: no such application"));
    // The answer carries the connect's transaction id, by which the client matches it to its call.
    // Closing at once could cut it off, hence close_after_flush().
    peer.send_command(CommandMessage{
        QStringLiteral("_error"),
        c.transaction_id,
        Amf0Value::null(),
        {NetStatusEvent::make_info(QStringLiteral("NetConnection.Connect.Rejected"), QStringLiteral("error"),
                                   QStringLiteral("No such application."))}});
    peer.close_after_flush(QStringLiteral("no such application"));
}

void RtmpServer::on_closed(RtmpPeer& peer) {
    const auto it = _peers.find(peer.id());
    if (it == _peers.end())
        return;
    const App app = it->second.app;
    // Erased before the application is told, so that a lookup made from closed() no longer finds
    // this peer.
    _peers.erase(it);
    if (app == App::MEDIA)
        _media->closed(peer);
    else if (app == App::CHAT)
        _chat->closed(peer);
    write_log(QStringLiteral("closed: ") + peer.close_reason());
    // Not deleted directly: close() calls this handler from inside the peer's own methods, which
    // still have to return.
    peer.deleteLater();
}

} // namespace devsite
