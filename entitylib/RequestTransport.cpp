/*
 * Races one load against one timer and passes the outcome to a single handler. start() wires the
 * two to report_reply() and report_failure(), which both move their handler out, call release()
 * and only then run it. Because release() empties both handlers and disconnects both sources,
 * whichever event comes first silences the rest.
 */
#include "RequestTransport.h"

#include "platform/Timer.h"
#include "platform/net/HttpLoad.h"

namespace entitylib {

RequestTransport::RequestTransport(platform::HttpRequest request, int timeout_ms)
    : _request(std::move(request)), _timeout_ms(timeout_ms) {
    _request.max_reply_bytes = MAX_REPLY_BYTES;
}

RequestTransport::~RequestTransport() {
    release();
}

bool RequestTransport::start(ReplyFn on_reply, FailureFn on_failure) {
    release();
    _load = std::make_unique<platform::HttpLoad>();
    QObject::connect(_load.get(), &platform::HttpLoad::complete, _load.get(), [this] { report_reply(); });
    QObject::connect(_load.get(), &platform::HttpLoad::io_error, _load.get(), [this] { report_failure(); });
    // The handlers are stored only after this call, so an io_error raised inside it finds none to
    // run and the caller learns of the failure from false alone.
    if (!_load->start(_request)) {
        release();
        return false;
    }
    _on_reply = std::move(on_reply);
    _on_failure = std::move(on_failure);
    _timer = std::make_unique<platform::Timer>(_timeout_ms, 1);
    QObject::connect(_timer.get(), &platform::Timer::tick, _timer.get(), [this] { report_failure(); });
    _timer->start();
    return true;
}

void RequestTransport::report_reply() {
    if (!_load)
        return;
    // Read while the load is still held; release() closes it and gives it up.
    const QByteArray body = _load->body();
    // Taken first: the handler releases us, and may end our owner.
    const ReplyFn handler = std::move(_on_reply);
    release();
    if (handler)
        handler(body);
}

void RequestTransport::report_failure() {
    const FailureFn handler = std::move(_on_failure);
    release();
    if (handler)
        handler();
}

void RequestTransport::release() {
    _on_reply = nullptr;
    _on_failure = nullptr;
    if (_timer) {
        _timer->stop();
        _timer->disconnect();
        // We may be inside its tick.
        _timer.release()->deleteLater();
    }
    if (_load) {
        _load->disconnect();
        _load->close();
        // We may be inside its signal.
        _load.release()->deleteLater();
    }
}

} // namespace entitylib
