/*
 * Forwards bytes between each accepted client and its own connection to the target, worked by one
 * repeating timer. Each tick refills a shared token bucket, reads what it allows from the clients
 * and everything the servers sent, stamps each chunk with a due time, and writes the chunks that
 * are due. A link whose socket closes or fails is emptied at once but stays in the list until a
 * later tick removes it. Nothing flows until start() has run.
 */
#include "LinkRelay.h"

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace testsupport {

namespace {
// A burst of this much time at the rate may pass at once, as a link's own buffer would.
constexpr double BURST_S = 0.05;
// The floor matters below 30000 bytes per second, where 50 ms of traffic is less than 1500 bytes.
constexpr qint64 MIN_BURST_BYTES = 1500;
} // namespace

LinkRelay::LinkRelay(QString target_host, quint16 target_port, QObject* parent)
    : QObject(parent), _target_host(std::move(target_host)), _target_port(target_port) {
    connect(&_server, &QTcpServer::newConnection, this, &LinkRelay::on_new_connection);
    connect(&_pump, &QTimer::timeout, this, &LinkRelay::pump);
    _pump.setTimerType(Qt::PreciseTimer);
}

LinkRelay::~LinkRelay() {
    // Must happen while the links still exist, since the socket handlers hold raw pointers to
    // them.
    close_links();
}

bool LinkRelay::start() {
    if (!_server.listen(QHostAddress::LocalHost, 0))
        return false;
#ifdef Q_OS_UNIX
    // Accepted sockets take the listener's buffer, and their window with it.
    const int bytes = RECEIVE_BUFFER_BYTES;
    ::setsockopt(int(_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
#endif
    _clock.start();
    _last_pump_ms = 0;
    _pump.start(PUMP_MS);
    return true;
}

void LinkRelay::set_rate(qint64 bytes_per_s) {
    _rate_bytes_per_s = std::max<qint64>(0, bytes_per_s);
    // Credit earned at the old rate must not pass as a burst at the new one.
    _tokens = 0;
}

void LinkRelay::set_silent(bool silent) {
    _silent = silent;
    if (!silent)
        pump();
}

int LinkRelay::links() const {
    return int(std::count_if(_links.begin(), _links.end(), [](const std::unique_ptr<Link>& l) {
        return l->client && l->client->state() == QAbstractSocket::ConnectedState;
    }));
}

void LinkRelay::on_new_connection() {
    while (QTcpSocket* client = _server.nextPendingConnection()) {
        ++_accepted;
        auto link = std::make_unique<Link>();
        link->client = client;
        client->setParent(this);
        // Qt reads no further than this ahead of the relay, so the cap shows in the client's socket.
        client->setReadBufferSize(RECEIVE_BUFFER_BYTES);
        link->server = new QTcpSocket(this);
        link->server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Link* raw = link.get();
        // The raw pointer stays good when the vector grows, because each Link has its own heap
        // allocation.
        const auto gone = [this, raw] { end(*raw); };
        connect(client, &QTcpSocket::disconnected, this, gone);
        connect(link->server, &QTcpSocket::disconnected, this, gone);
        // A refused connection emits no disconnected signal, so the error must end the link too.
        connect(link->server, &QTcpSocket::errorOccurred, this, gone);
        link->server->connectToHost(_target_host, _target_port);
        _links.push_back(std::move(link));
    }
}

void LinkRelay::end(Link& link) {
    for (QPointer<QTcpSocket>* s : {&link.client, &link.server}) {
        if (QTcpSocket* socket = *s) {
            *s = nullptr;
            // abort() can emit disconnected at once; cutting the handlers and clearing the pointer
            // first keeps end() from running again for this socket.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
    link.up.clear();
    link.down.clear();
}

void LinkRelay::close_links() {
    for (auto& link : _links)
        end(*link);
    _links.clear();
}

void LinkRelay::pass(std::deque<Piece>& pieces, QTcpSocket* to) {
    const qint64 now_ms = _clock.elapsed();
    while (!pieces.empty() && pieces.front().due_ms <= now_ms) {
        to->write(pieces.front().bytes);
        pieces.pop_front();
    }
}

void LinkRelay::pump() {
    const qint64 now_ms = _clock.elapsed();
    const qint64 elapsed_ms = now_ms - _last_pump_ms;
    // Updated even while silent, so a silent spell earns no tokens.
    _last_pump_ms = now_ms;
    if (_silent)
        return;
    if (_rate_bytes_per_s > 0) {
        const double burst = std::max<double>(MIN_BURST_BYTES, double(_rate_bytes_per_s) * BURST_S);
        // At 100000 bytes per second a 5 ms tick adds 500 tokens, up to a burst of 5000. Fractions
        // carry over to the next tick.
        _tokens = std::min(burst, _tokens + double(_rate_bytes_per_s) * double(elapsed_ms) / 1000.0);
    }
    std::erase_if(_links, [](const std::unique_ptr<Link>& l) { return !l->client && !l->server; });
    for (auto& link : _links) {
        // Until the server side connects, the client's bytes stay unread in its socket.
        if (!link->client || !link->server || link->server->state() != QAbstractSocket::ConnectedState)
            continue;
        // The bucket is shared: one link at a time is what a phone has.
        qint64 allowed = _rate_bytes_per_s > 0 ? qint64(_tokens) : link->client->bytesAvailable();
        if (allowed > 0 && link->client->bytesAvailable() > 0) {
            const QByteArray bytes = link->client->read(allowed);
            if (_rate_bytes_per_s > 0)
                _tokens -= double(bytes.size());
            // Counted when read, before the delay has run.
            _bytes_up += bytes.size();
            link->up.push_back(Piece{now_ms + _delay_ms, bytes});
        }
        if (link->server->bytesAvailable() > 0)
            link->down.push_back(Piece{now_ms + _delay_ms, link->server->readAll()});
        pass(link->up, link->server);
        pass(link->down, link->client);
    }
}

} // namespace testsupport
