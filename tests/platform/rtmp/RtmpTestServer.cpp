/*
 * Plays the server end of RTMP on a local TCP socket and keeps what each client sent in its Peer.
 * Bytes enter at on_ready_read, pass through the handshake and then the chunk session, and each
 * complete message goes to on_message, which records it before any answer. Replies go back through
 * the session's output to the socket. The mode and the hooks are consulted as data arrives, so a
 * test sets them before the client connects.
 */
#include "RtmpTestServer.h"

#include "platform/rtmp/NetStatusEvent.h"

using namespace platform::rtmp;

// Gives the first match when a name came more than once. The pointer is into the commands vector,
// so it holds only until another command arrives.
const CommandMessage* RtmpTestServer::Peer::command(const QString& name) const {
    for (const CommandMessage& c : commands)
        if (c.name == name)
            return &c;
    return nullptr;
}

QStringList RtmpTestServer::Peer::command_names() const {
    QStringList names;
    for (const CommandMessage& c : commands)
        names << c.name;
    return names;
}

RtmpTestServer::RtmpTestServer(QObject* parent) : QObject(parent) {
    // Port 0 lets the system pick a free port, which port() and url() then report.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, &RtmpTestServer::on_new_connection);
}

RtmpTestServer::~RtmpTestServer() {
    // The sockets go with the server, after the peers: they must not call back.
    for (auto& p : _peers)
        if (p->socket)
            p->socket->disconnect(this);
}

QString RtmpTestServer::url(const QString& app) const {
    return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(port()).arg(app);
}

// A negative index counts from the newest peer: with three peers, -1 becomes 2. An index still out
// of range after that makes at() throw.
RtmpTestServer::Peer* RtmpTestServer::peer(int index) {
    if (_peers.empty())
        return nullptr;
    if (index < 0)
        index = static_cast<int>(_peers.size()) + index;
    return _peers.at(index).get();
}

void RtmpTestServer::on_new_connection() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        auto p = std::make_unique<Peer>();
        p->socket = socket;
        // The vector may move its unique_ptrs as it grows, but the Peer stays put on the heap, so
        // the lambdas can hold this address. Closed peers stay in the list, which keeps indexes
        // stable.
        Peer* raw = p.get();
        _peers.push_back(std::move(p));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { on_ready_read(*raw); });
        connect(socket, &QTcpSocket::disconnected, this, [raw] { raw->closed = true; });
    }
}

void RtmpTestServer::send(Peer& p, const RtmpMessage& m) {
    p.session.send(m);
    send_raw(p, p.session.take_output());
}

void RtmpTestServer::send_command(Peer& p, const CommandMessage& c, std::uint32_t stream_id) {
    send(p, c.message(stream_id, 3));
}

void RtmpTestServer::send_raw(Peer& p, const QByteArray& bytes) {
    if (p.socket)
        p.socket->write(bytes);
}

void RtmpTestServer::pause_reading(Peer& p) {
    p.reading = false;
    // With Qt's own buffer held to one byte, unread data stays in the system's buffer until that
    // fills and TCP holds the client back.
    p.socket->setReadBufferSize(1);
}

void RtmpTestServer::resume_reading(Peer& p) {
    p.reading = true;
    p.socket->setReadBufferSize(0);
    // Bytes that came during the pause may bring no further readyRead, so they are taken by hand.
    // The reading flag must be set first or this call returns at once.
    on_ready_read(p);
}

void RtmpTestServer::drop(Peer& p) {
    if (p.socket)
        p.socket->disconnectFromHost();
}

void RtmpTestServer::on_ready_read(Peer& p) {
    if (!p.reading || !p.socket)
        return;
    const QByteArray bytes = p.socket->readAll();
    if (mode == Mode::SILENT)
        return;
    QByteArrayView rest(bytes);
    if (!p.handshaken) {
        if (mode == Mode::WRONG_VERSION) {
            send_raw(p, QByteArray(1 + 2 * Handshake::PACKET_BYTES, '\x06'));
            return;
        }
        QByteArray reply;
        const qsizetype used = p.handshake.feed(rest, reply);
        if (used < 0) {
            drop(p);
            return;
        }
        if (!reply.isEmpty() && mode == Mode::CLOSE_AFTER_HELLO) {
            // S0 and part of S1, then gone: the client is left mid-handshake.
            send_raw(p, reply.left(700));
            p.socket->flush();
            drop(p);
            return;
        }
        send_raw(p, reply);
        if (!p.handshake.done())
            return;
        p.handshaken = true;
        // One read can hold the end of the handshake and the first chunks; the unused rest goes on
        // to the session.
        rest = rest.sliced(used);
        p.session.send_window_ack_size(5000000);
        p.session.send_peer_bandwidth(5000000, ControlMessages::PeerBandwidthLimit::DYNAMIC);
        p.session.set_chunk_size(4096);
        send_raw(p, p.session.take_output());
    }
    std::vector<RtmpMessage> messages;
    if (!p.session.feed(rest, messages)) {
        drop(p);
        return;
    }
    send_raw(p, p.session.take_output());
    for (RtmpMessage& m : messages)
        on_message(p, m);
}

void RtmpTestServer::on_message(Peer& p, RtmpMessage& m) {
    p.messages.push_back(m);
    if (m.type == message_type::USER_CONTROL) {
        ControlMessages::UserControl uc;
        if (ControlMessages::parse_user_control(m.payload, uc))
            p.user_controls.push_back(uc);
        return;
    }
    if (m.type == message_type::SHARED_OBJECT_AMF0) {
        SharedObjectMessage so;
        if (SharedObjectMessage::parse(m, so)) {
            p.shared_objects.push_back(so);
            if (on_shared_object)
                on_shared_object(p, so);
        }
        return;
    }
    if (m.type != message_type::COMMAND_AMF0)
        return;
    CommandMessage c;
    if (!CommandMessage::parse(m, c))
        return;
    p.commands.push_back(c);
    // The command is already recorded here, and a hook that returns true suppresses the built-in
    // answers below.
    if (on_command && on_command(p, c, m.stream_id))
        return;
    if (c.name == QLatin1String("connect") && mode != Mode::NO_CONNECT_ANSWER) {
        Amf0Value info =
            NetStatusEvent::make_info(QStringLiteral("NetConnection.Connect.Success"),
                                      QStringLiteral("status"), QStringLiteral("Connection succeeded."));
        info.set("objectEncoding", 0);
        info.set("data", Amf0Value::ecma_array({{"version", "1,0,0,0"}}));
        send_command(p, CommandMessage{QStringLiteral("_result"),
                                       c.transaction_id,
                                       Amf0Value::object({{"fmsVer", "TEST/1,0"}, {"capabilities", 31}}),
                                       {info}});
    } else if (c.name == QLatin1String("createStream")) {
        // The stream id is 1 for each createStream answered here, even a second one on the same
        // connection.
        send_command(p, CommandMessage{QStringLiteral("_result"), c.transaction_id, Amf0Value::null(), {1}});
    }
}
