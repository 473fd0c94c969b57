#pragma once

#include "HttpRequest.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QNetworkReply>

class QNetworkAccessManager;

namespace platform {

// One running HTTP load. Ends with exactly one of complete() or io_error(),
// unless closed first; after close() it says nothing more. The reply's body is
// held in memory up to the request's cap.
class HttpLoad : public QObject {
    Q_OBJECT
public:
    explicit HttpLoad(QObject* parent = nullptr);
    ~HttpLoad() override;

    // Starts the load. False when it cannot even start (an address that is not
    // http or https or has no host); then no signal follows.
    bool start(const HttpRequest& request);
    // Aborts a load still under way; no signal follows.
    void close();

    bool running() const { return _reply != nullptr; }
    const QByteArray& body() const { return _body; }
    // Bytes of the body received so far, kept or not.
    qint64 received_bytes() const { return _received; }
    int status() const { return _status; }
    // The Location header of a redirect that was not followed.
    const QByteArray& location() const { return _location; }

    // The one manager of the application's HTTP traffic.
    static QNetworkAccessManager* manager();

signals:
    // The response's headers have arrived.
    void opened();
    void complete();
    void io_error(const QString& message);
    void progress(qint64 received_bytes, qint64 total_bytes);

private:
    void on_ready_read();
    void on_finished();
    void fail(const QString& message);
    void release();

    QPointer<QNetworkReply> _reply;
    QByteArray _body;
    qint64 _max_reply_bytes = HttpRequest::DEFAULT_MAX_REPLY_BYTES;
    bool _keep_body = true;
    qint64 _received = 0;
    int _status = 0;
    QByteArray _location;
};

} // namespace platform
