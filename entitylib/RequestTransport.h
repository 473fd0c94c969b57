#pragma once

#include "platform/net/HttpRequest.h"

#include <QByteArray>
#include <functional>
#include <memory>

namespace platform {
class HttpLoad;
class Timer;
} // namespace platform

namespace entitylib {

// What every request of the library sends with: one HTTP load and its one-shot
// time-out. It reports the first of reply, failure and time-out, once; the
// others can no longer arrive. Owned by its request, on the event thread.
class RequestTransport {
public:
    // No reply of the site comes near this; a larger one is a failure.
    static constexpr qint64 MAX_REPLY_BYTES = 1024 * 1024;

    using ReplyFn = std::function<void(const QByteArray& body)>;
    using FailureFn = std::function<void()>;

    RequestTransport(platform::HttpRequest request, int timeout_ms);
    ~RequestTransport();
    RequestTransport(const RequestTransport&) = delete;
    RequestTransport& operator=(const RequestTransport&) = delete;

    const platform::HttpRequest& http_request() const { return _request; }
    int timeout_ms() const { return _timeout_ms; }

    // Starts the load, then the timer. False when the load cannot even start;
    // then no timer runs and no handler is called.
    bool start(ReplyFn on_reply, FailureFn on_failure);
    // Stops and drops the timer, closes and drops the load and the handlers.
    // Safe inside any of the handlers.
    void release();

private:
    void report_reply();
    void report_failure();

    platform::HttpRequest _request;
    int _timeout_ms = 0;
    std::unique_ptr<platform::HttpLoad> _load;
    std::unique_ptr<platform::Timer> _timer;
    ReplyFn _on_reply;
    FailureFn _on_failure;
};

} // namespace entitylib
