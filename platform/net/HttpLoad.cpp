/*
 * Runs one HTTP or HTTPS request at a time through a shared manager and gathers the reply in
 * memory. start() drops any earlier load, sends the request and connects the reply's signals.
 * on_ready_read() takes the bytes as they come, and on_finished() picks up status and errors. The
 * endings go through release(), which clears _reply, and the handlers take a null _reply as idle.
 */
#include "HttpLoad.h"

#include "ExtraTrust.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace platform {

namespace {
QPointer<QNetworkAccessManager>& shared_manager() {
    static QPointer<QNetworkAccessManager> shared;
    return shared;
}

// Qt keeps idle connections in the thread's own storage, which goes only when
// the thread ends, after the application and its TLS backend: they are closed
// while both are still there.
void close_idle_connections() {
    if (QNetworkAccessManager* manager = shared_manager())
        manager->clearConnectionCache();
}
} // namespace

QNetworkAccessManager* HttpLoad::manager() {
    QPointer<QNetworkAccessManager>& shared = shared_manager();
    // The QPointer turns null when the application object deletes the manager it owns, so a later
    // application in the same process gets a fresh one.
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        qAddPostRoutine(close_idle_connections);
    }
    return shared;
}

HttpLoad::HttpLoad(QObject* parent) : QObject(parent) {}

HttpLoad::~HttpLoad() {
    close();
}

bool HttpLoad::start(const HttpRequest& request) {
    // Closing first silences the earlier reply; its body and status stay readable if the new
    // address is refused below.
    close();
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || request.url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    _body.clear();
    _status = 0;
    _location.clear();
    _received = 0;
    _max_reply_bytes = request.max_reply_bytes;
    _keep_body = request.keep_body;
    QNetworkRequest net(request.url);
    net.setHeader(QNetworkRequest::ContentTypeHeader, request.content_type);
    net.setAttribute(QNetworkRequest::RedirectPolicyAttribute, request.follow_redirects
                                                                   ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                   : QNetworkRequest::ManualRedirectPolicy);
    _reply = manager()->sendCustomRequest(net, request.method, request.body);
    if (!_reply)
        return false;
    ExtraTrust::watch(_reply);
    connect(_reply, &QNetworkReply::metaDataChanged, this, &HttpLoad::opened);
    connect(_reply, &QNetworkReply::readyRead, this, &HttpLoad::on_ready_read);
    connect(_reply, &QNetworkReply::finished, this, &HttpLoad::on_finished);
    connect(_reply, &QNetworkReply::downloadProgress, this, &HttpLoad::progress);
    return true;
}

void HttpLoad::on_ready_read() {
    if (!_reply)
        return;
    if (!_keep_body) {
        const qint64 skipped = _reply->skip(_reply->bytesAvailable());
        if (skipped > 0)
            _received += skipped;
        return;
    }
    // Exactly the cap is allowed: with a cap of 1048576 and 1048000 bytes held, 576 more pass and
    // 577 fail before they are read.
    const qint64 room = _max_reply_bytes - _body.size();
    if (_reply->bytesAvailable() > room) {
        fail(QStringLiteral("reply larger than %1 bytes").arg(_max_reply_bytes));
        return;
    }
    _body += _reply->readAll();
    _received = _body.size();
}

void HttpLoad::on_finished() {
    if (!_reply)
        return;
    on_ready_read();
    if (!_reply)
        return;  // the cap was hit on the last bytes
    // Read before the error check, so a handler of io_error() can still see the status of, say, a
    // 404 reply.
    _status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    _location = _reply->rawHeader("Location");
    if (_reply->error() != QNetworkReply::NoError) {
        fail(_reply->errorString());
        return;
    }
    release();
    emit complete();
}

void HttpLoad::fail(const QString& message) {
    // Released before the signal, so the handler finds running() false and may start the next load
    // on this object.
    release();
    emit io_error(message);
}

void HttpLoad::close() {
    release();
}

void HttpLoad::release() {
    if (!_reply)
        return;
    QNetworkReply* reply = _reply;
    _reply = nullptr;
    // abort() can emit signals at once, and progress is passed straight on to listeners; cutting
    // the connections first keeps closing silent.
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    // Deferred, because release() can run inside a slot called by this very reply.
    reply->deleteLater();
}

} // namespace platform
