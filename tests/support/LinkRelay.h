#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <memory>
#include <vector>

namespace testsupport {

// A bad link on loopback, between a client and a server, driven by the test:
// it caps what goes from the client to the server with a token bucket, delays
// both ways, goes silent (reads and passes nothing, keeps the sockets open)
// and closes. Its side towards the client keeps small buffers, so that what
// the link cannot carry waits in the client's socket, as it would on a phone.
// Real time throughout: it is the network, not a timer of the code tested.
class LinkRelay : public QObject {
    Q_OBJECT
public:
    static constexpr int PUMP_MS = 5;
    static constexpr int RECEIVE_BUFFER_BYTES = 4096;

    LinkRelay(QString target_host, quint16 target_port, QObject* parent = nullptr);
    ~LinkRelay() override;

    // Listens on a free loopback port.
    bool start();
    // Where the next links go.
    void set_target(QString host, quint16 port) {
        _target_host = std::move(host);
        _target_port = port;
    }
    quint16 port() const { return _server.serverPort(); }

    // Client to server, in bytes per second; 0 lifts the cap.
    void set_rate(qint64 bytes_per_s);
    qint64 rate() const { return _rate_bytes_per_s; }
    // Added to each direction.
    void set_delay_ms(int ms) { _delay_ms = ms; }
    // Silent: nothing is read or passed either way, and nothing is closed.
    void set_silent(bool silent);
    // Ends every link at once, both sides.
    void close_links();

    // Links open now, and all accepted so far.
    int links() const;
    int links_accepted() const { return _accepted; }
    // Bytes passed from clients to the server, over all links.
    qint64 bytes_up() const { return _bytes_up; }

private:
    struct Piece {
        qint64 due_ms = 0;
        QByteArray bytes;
    };
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        std::deque<Piece> up;   // read from the client, waiting for their time
        std::deque<Piece> down; // read from the server
    };

    void on_new_connection();
    void pump();
    void pass(std::deque<Piece>& pieces, QTcpSocket* to);
    void end(Link& link);

    QString _target_host;
    quint16 _target_port = 0;
    QTcpServer _server;
    QTimer _pump;
    QElapsedTimer _clock;
    qint64 _last_pump_ms = 0;
    qint64 _rate_bytes_per_s = 0;
    double _tokens = 0;
    int _delay_ms = 0;
    bool _silent = false;
    int _accepted = 0;
    qint64 _bytes_up = 0;
    std::vector<std::unique_ptr<Link>> _links;
};

} // namespace testsupport
