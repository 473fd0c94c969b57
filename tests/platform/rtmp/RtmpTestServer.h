#pragma once

// A small RTMP server of the test's own, on the same pure parts: it
// handshakes, answers connect and createStream as a well-behaved server
// would, records what it got, and lets a test misbehave on purpose.
#include "platform/rtmp/ChunkSession.h"
#include "platform/rtmp/CommandMessage.h"
#include "platform/rtmp/Handshake.h"
#include "platform/rtmp/SharedObjectMessage.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <vector>

class RtmpTestServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { NORMAL, SILENT, CLOSE_AFTER_HELLO, WRONG_VERSION, NO_CONNECT_ANSWER };

    struct Peer {
        QPointer<QTcpSocket> socket;
        platform::rtmp::Handshake handshake{platform::rtmp::Handshake::Role::SERVER};
        platform::rtmp::ChunkSession session;
        bool handshaken = false;
        bool closed = false;
        bool reading = true;
        std::vector<platform::rtmp::RtmpMessage> messages;
        std::vector<platform::rtmp::CommandMessage> commands;
        std::vector<platform::rtmp::SharedObjectMessage> shared_objects;
        std::vector<platform::rtmp::ControlMessages::UserControl> user_controls;

        const platform::rtmp::CommandMessage* command(const QString& name) const;
        QStringList command_names() const;
    };

    explicit RtmpTestServer(QObject* parent = nullptr);
    ~RtmpTestServer() override;

    QString url(const QString& app = QStringLiteral("live")) const;
    quint16 port() const { return _server.serverPort(); }
    Mode mode = Mode::NORMAL;

    // Called for every command after the built-in answers (connect,
    // createStream) unless it returns true to say it answered itself.
    std::function<bool(Peer&, const platform::rtmp::CommandMessage&, std::uint32_t stream_id)> on_command;
    std::function<void(Peer&, const platform::rtmp::SharedObjectMessage&)> on_shared_object;

    Peer* peer(int index = -1);
    int peer_count() const { return static_cast<int>(_peers.size()); }

    void send(Peer& p, const platform::rtmp::RtmpMessage& m);
    void send_command(Peer& p, const platform::rtmp::CommandMessage& c, std::uint32_t stream_id = 0);
    void send_raw(Peer& p, const QByteArray& bytes);
    // Stops taking bytes from the client, so its socket fills up; and back.
    void pause_reading(Peer& p);
    void resume_reading(Peer& p);
    void drop(Peer& p);

private:
    void on_new_connection();
    void on_ready_read(Peer& p);
    void on_message(Peer& p, platform::rtmp::RtmpMessage& m);

    QTcpServer _server;
    std::vector<std::unique_ptr<Peer>> _peers;
};
