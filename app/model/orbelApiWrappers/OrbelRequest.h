#pragma once

#include "platform/EventDispatcher.h"
#include "platform/net/HttpRequest.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <memory>
#include <optional>

namespace platform {
class HttpLoad;
class Timer;
} // namespace platform

namespace app {

// One command to the site's JSON API, sent once. Ends with exactly one
// OrbelEvent: SUCCESS (result set), FAIL (error set) or TIMEOUT. A running
// request is held by the class until it ends, so a caller may drop its
// pointer after run().
class OrbelRequest : public QObject,
                     public platform::EventDispatcher,
                     public std::enable_shared_from_this<OrbelRequest> {
    Q_OBJECT
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 20000;
    // No reply of the API comes near this; a larger one is no usable reply.
    static constexpr qint64 MAX_REPLY_BYTES = 1024 * 1024;

    // Builds the HTTP request at once and adds the authentication member to params.
    OrbelRequest(const QString& command, QJsonObject& params, int timeout_ms = DEFAULT_TIMEOUT_MS);
    ~OrbelRequest() override;

    // Sends it. With ui_enabled false the loading indicator shows until the end.
    void run(bool ui_enabled = false);

    const QString& command() const { return _command; }
    const std::optional<QJsonValue>& result() const { return _result; }
    const std::optional<QJsonObject>& error() const { return _error; }
    const platform::HttpRequest& http_request() const { return _http; }

    // The request an outcome event came from.
    static OrbelRequest* of(const platform::Event& event);
    // Takes every outcome listener off the request an event came from: a
    // one-shot caller's first step in its handler.
    static void detach(const platform::Event& event);

private:
    void on_complete();
    void on_io_error();
    void on_timeout();
    void finish(const QString& outcome);
    void read_reply(const QByteArray& body, QString& outcome);
    void release();

    QString _command;
    platform::HttpRequest _http;
    int _timeout_ms = DEFAULT_TIMEOUT_MS;
    std::unique_ptr<platform::HttpLoad> _load;
    std::unique_ptr<platform::Timer> _timer;
    bool _running = false;
    bool _ended = false;
    std::optional<QJsonValue> _result;
    std::optional<QJsonObject> _error;
};

} // namespace app
