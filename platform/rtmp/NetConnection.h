#pragma once

#include "platform/EventDispatcher.h"
#include "platform/rtmp/Amf0Value.h"
#include "platform/rtmp/ChunkReader.h"
#include "platform/rtmp/Responder.h"
#include "platform/rtmp/RtmpMessage.h"
#include "platform/rtmp/RtmpUrl.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform {
class Timer;
}

namespace platform::rtmp {

class ChunkSession;
class Handshake;
class NetStream;
class SharedObject;
class Transport;
struct CommandMessage;

// A client connection to an RTMP application, AMF0 object encoding. Lives on
// the event thread; everything it reports comes as events on it:
//   NetStatusEvent::NET_STATUS  info.code is NetConnection.Connect.Success,
//       .Failed (no link, a handshake or protocol fault, a time-out, before
//       success), .Rejected (or the server's own code, when it refuses the
//       connect with an info object), .Closed (the link ended after success,
//       or close() ended it), NetConnection.Call.Failed, and every onStatus the
//       server sends on the connection, its info object as it came.
//   NetErrorEvent::IO_ERROR      what broke the link, just before the status
//   NetErrorEvent::ASYNC_ERROR   a call from the server that no client method
//       takes, or a handler that threw
// Each connect ends in exactly one of Success, Failed or the refusal; Closed
// follows only a Success. A listener may call connect() or close() in any
// event; to destroy the connection from one, use deleteLater().
class NetConnection : public QObject, public EventDispatcher {
    Q_OBJECT
public:
    // The server calls these by name with its arguments; what they return goes
    // back as the result when the server asked for one.
    using ClientMethod = std::function<Amf0Value(const std::vector<Amf0Value>& args)>;

    static constexpr int CONNECT_TIMEOUT_MS = 20000;
    // A message begun by the peer, or bytes of ours waiting, that make no
    // progress for this long end the link.
    static constexpr int STALL_TIMEOUT_MS = 15000;
    // Connected, with bytes of ours with the system that the peer takes none
    // of for this long, the link is lost: a peer gone silent without a reset
    // (a dead mobile link) would otherwise stall writes without an error. A
    // slow link takes something all the time and is not lost.
    static constexpr int SILENT_LINK_MS = 2500;
    static constexpr int LIVENESS_CHECK_MS = 250;
    static constexpr std::uint32_t CHUNK_SIZE = 4096;
    // Calls still waiting for an answer; past this the oldest is forgotten
    // (servers may never answer calls they do not know).
    static constexpr std::size_t MAX_PENDING_CALLS = 256;

    explicit NetConnection(QObject* parent = nullptr);
    ~NetConnection() override;

    // Starts connecting to rtmp://host[:port]/app[/instance], the args going
    // after the command object. Any link of before is dropped without a word.
    // False, with connect_error(), for an address that is no such address;
    // then no event follows.
    bool connect(const QString& url, std::vector<Amf0Value> args = {});
    const QString& connect_error() const { return _connect_error; }
    // Ends the link; a connected one reports NetConnection.Connect.Closed.
    void close();
    bool connected() const { return _state == State::CONNECTED; }
    // The address of the last connect, as given.
    const QString& uri() const { return _url.tc_url; }
    int object_encoding() const { return 0; }

    // A remote call. With a responder it gets a transaction id and the answer
    // goes to the responder; without one the server is asked for none. Not
    // connected: false, and NetConnection.Call.Failed.
    bool call(const QString& name, std::shared_ptr<const Responder> responder,
              std::vector<Amf0Value> args = {});

    // The client object: methods that the server may call. An empty method
    // removes the name.
    void set_client_method(const QString& name, ClientMethod method);
    bool has_client_method(const QString& name) const { return _client_methods.count(name) > 0; }

    // Settings, read at the next connect.
    void set_flash_ver(const QString& text) { _flash_ver = text; }
    void set_connect_timeout_ms(int ms) { _connect_timeout_ms = ms; }
    void set_stall_timeout_ms(int ms) { _stall_timeout_ms = ms; }
    // 0: a silent link is left to the stall time-out.
    void set_silent_link_ms(int ms) { _silent_link_ms = ms; }
    void set_limits(ChunkLimits limits) { _limits = limits; }

    // Bytes of ours that still wait in the socket, and counts of the link's bytes.
    qint64 queued_bytes() const;
    std::uint64_t bytes_written() const;
    std::uint64_t bytes_flushed() const;
    // Of those, the bytes the peer has acknowledged.
    std::uint64_t bytes_taken() const;

private:
    friend class NetStream;
    friend class SharedObject;

    enum class State : std::uint8_t { IDLE = 1, CONNECTING, HANDSHAKING, AWAITING_RESULT, CONNECTED, CLOSED };

    void on_transport_connected();
    void on_ready_read();
    void on_transport_closed(const QString& error);
    void on_flushed();
    void feed(const QByteArray& bytes);
    void start_session(QByteArrayView leftover);
    void handle(RtmpMessage& message);
    void handle_command(CommandMessage& command, std::uint32_t stream_id);
    void connect_outcome(CommandMessage& command);
    void answer_pending(CommandMessage& command);
    void call_client_method(CommandMessage& command);
    void handle_shared_object(const RtmpMessage& message);
    void send_connect();

    void send(const RtmpMessage& message);
    void send_command(const CommandMessage& command, std::uint32_t stream_id, std::uint32_t chunk_stream_id);
    double next_transaction(std::shared_ptr<const Responder> responder);
    void update_stall_timer(bool progress);
    void check_liveness();
    // Ends the link for a reason: an io error first (when there is a text),
    // then Closed or Failed as the state was.
    void fail(QString io_error);
    void teardown();
    void dispatch(Event& event);
    void dispatch_status(const Amf0Value& info);
    void async_error(const QString& text);

    void attach_stream(NetStream* stream);
    void attach_shared_object(SharedObject* object);
    void detach_shared_object(SharedObject* object);

    State _state = State::IDLE;
    RtmpUrl _url;
    std::vector<Amf0Value> _connect_args;
    QString _connect_error;
    QString _flash_ver = QStringLiteral("LNX 9,0,124,2");
    int _connect_timeout_ms = CONNECT_TIMEOUT_MS;
    int _stall_timeout_ms = STALL_TIMEOUT_MS;
    int _silent_link_ms = SILENT_LINK_MS;
    ChunkLimits _limits;

    // Bumped by every connect and teardown, so that work of an older link stops.
    std::uint64_t _generation = 0;
    QPointer<Transport> _transport;
    std::unique_ptr<Handshake> _handshake;
    std::unique_ptr<ChunkSession> _session;
    std::unique_ptr<Timer> _connect_timer;
    std::unique_ptr<Timer> _stall_timer;
    std::unique_ptr<Timer> _liveness_timer;
    std::uint64_t _last_taken = 0;
    // When the peer last took something, or nothing of ours waited, by the
    // clock of the upper layers and by the monotonic clock.
    qint64 _last_taken_ms = 0;
    QElapsedTimer _since_taken;

    double _last_transaction = 1; // 1 is the connect
    std::map<double, std::shared_ptr<const Responder>> _pending_calls;
    std::map<QString, ClientMethod> _client_methods;
    std::map<std::uint32_t, QPointer<NetStream>> _streams;
    std::map<QString, QPointer<SharedObject>> _shared_objects;
};

} // namespace platform::rtmp
