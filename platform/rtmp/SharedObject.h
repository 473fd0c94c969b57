#pragma once

#include "platform/EventDispatcher.h"
#include "platform/rtmp/Amf0Value.h"
#include "platform/rtmp/SharedObjectState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace platform::rtmp {

class NetConnection;
struct SharedObjectMessage;

// A remote shared object, read side: the copy of a server's object of slots,
// kept up to date over a connection. It says so with a SyncEvent on every
// message that changed something: the first after connecting holds a "clear"
// and then each slot as a "change"; later ones "change", "delete" or "clear".
// Statuses from the server come as NetStatusEvent, messages sent to it call
// its handlers, and a server that would make it hold more than MAX_SLOTS
// slots gets an asynchronous error (NetErrorEvent) for the slots dropped.
//
// There is one object per name, address and persistence while anyone holds
// it; a link that drops leaves the data as it was until connect() over a new
// connection brings the server's data again.
class SharedObject : public QObject,
                     public EventDispatcher,
                     public std::enable_shared_from_this<SharedObject> {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::vector<Amf0Value>& args)>;

    ~SharedObject() override;

    // The object of that name for that address, made on first use; none for
    // an empty name, an address that is not rtmp, or persistence (this stack
    // keeps no copies on the device).
    static std::shared_ptr<SharedObject> get_remote(const QString& name, const QString& uri,
                                                    bool persistent = false);

    // Links the object to the connection (dropping any link of before) and asks
    // the server for its data, now when connected or else once it connects.
    bool connect(NetConnection* connection);
    // Leaves the server's object; the data stays as it was.
    void close();
    // Leaves the server's object and empties the data.
    void clear();
    // clear(), and the next get_remote() of this name makes a new object.
    void remove();

    const QString& name() const { return _name; }
    const QString& uri() const { return _uri; }
    bool persistent() const { return _persistent; }
    // The server has answered with its data on the present link.
    bool synced() const { return _synced; }
    // An object: slot name to value.
    const Amf0Value& data() const { return _state.data(); }
    std::uint32_t version() const { return _state.version(); }

    // A handler for messages that the server (or another client) sends to the object.
    void set_handler(const QString& name, Handler handler);

private:
    friend class NetConnection;
    struct Token {};

public:
    SharedObject(const QString& name, const QString& uri, bool persistent, Token);

private:
    void connection_ready();
    void connection_lost();
    void handle_message(const SharedObjectMessage& message);
    void send_event(std::uint8_t type);
    void detach();
    void dispatch(Event& event);

    QString _name;
    QString _uri;
    bool _persistent = false;
    bool _synced = false;
    bool _use_sent = false;
    QPointer<NetConnection> _connection;
    SharedObjectState _state;
    std::map<QString, Handler> _handlers;
};

} // namespace platform::rtmp
