#pragma once

#include "Exchange.h"

#include <QAbstractHttpServer>
#include <QSslConfiguration>
#include <functional>
#include <optional>

class QHttpServerRequest;

namespace devsite {

class LoopbackListener;

// Qt's HTTP parsing on a listener bound to 127.0.0.1; every request goes to
// one handler, which answers through the Exchange now or later.
class HttpFront : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<void(const QHttpServerRequest&, const Exchange&)>;

    explicit HttpFront(Handler handler, QObject* parent = nullptr);

    // With a TLS configuration set first, the port takes https:// as well.
    void set_tls(const QSslConfiguration& configuration) { _tls = configuration; }
    bool listen_loopback(quint16 port, QString* error);
    quint16 port() const;

    static QByteArray header(const QHttpServerRequest& request, const QByteArray& name); // case-insensitive
    static QByteArray method_name(const QHttpServerRequest& request);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Handler _handler;
    LoopbackListener* _listener = nullptr;
    std::optional<QSslConfiguration> _tls;
};

} // namespace devsite
