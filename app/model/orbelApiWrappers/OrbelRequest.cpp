/*
 * Packs a command into a JSON envelope, posts it and turns what happens into one OrbelEvent. The
 * constructor fixes the request, run() starts the load and a timer, and a reply, an I/O error or
 * the timer's tick leads to finish(). The _ended flag lets the first of these decide the outcome,
 * while the set of running requests keeps the object alive in between. The result or error is
 * stored before the dispatch, so listeners can read it from the request.
 */
#include "OrbelRequest.h"

#include "Main.h"
#include "OrbelApi.h"
#include "OrbelEvent.h"

#include "platform/Json.h"
#include "platform/Timer.h"
#include "platform/net/HttpLoad.h"

#include <QJsonDocument>
#include <set>

namespace app {

namespace {
// The requests under way; whatever is still here when the application ends goes with it.
std::set<std::shared_ptr<OrbelRequest>>& running() {
    static std::set<std::shared_ptr<OrbelRequest>> requests;
    return requests;
}

void set_ui_enabled(bool enabled) {
    if (Main* main = Main::inst())
        main->set_ui_enabled(enabled);
}
} // namespace

OrbelRequest::OrbelRequest(const QString& command, QJsonObject& params, int timeout_ms)
    : _command(command), _timeout_ms(timeout_ms) {
    // The authentication member is fixed now, not when the request runs.
    if (OrbelApi::sid())
        params.insert(QStringLiteral("sid"), *OrbelApi::sid());
    else
        params.insert(QStringLiteral("trustKey"), OrbelApi::trust_key());
    QJsonObject envelope;
    envelope.insert(QStringLiteral("method"), command);
    envelope.insert(QStringLiteral("params"), params);
    envelope.insert(QStringLiteral("id"), QJsonValue::Null);
    _http.url = QUrl(OrbelApi::api() + OrbelApi::dev_id() + QStringLiteral("/1.0/?lang=rus"));
    _http.method = "POST";
    _http.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    _http.max_reply_bytes = MAX_REPLY_BYTES;
}

// Defined here because the header only forward-declares HttpLoad and Timer, and unique_ptr needs
// their full types to delete them.
OrbelRequest::~OrbelRequest() = default;

// Null when the event has no current target or the target is another kind of dispatcher; callers
// must check, as detach() does.
OrbelRequest* OrbelRequest::of(const platform::Event& event) {
    return dynamic_cast<OrbelRequest*>(event.current_target());
}

void OrbelRequest::detach(const platform::Event& event) {
    if (OrbelRequest* request = of(event))
        request->remove_all_listeners();
}

void OrbelRequest::run(bool ui_enabled) {
    if (_running || _ended)
        return;
    _running = true;
    set_ui_enabled(ui_enabled);
    // Without a shared_ptr owner the lock is empty, nothing is held here, and the caller must keep
    // the request alive itself.
    if (auto self = weak_from_this().lock())
        running().insert(std::move(self));
    _load = std::make_unique<platform::HttpLoad>();
    connect(_load.get(), &platform::HttpLoad::complete, this, &OrbelRequest::on_complete);
    connect(_load.get(), &platform::HttpLoad::io_error, this, &OrbelRequest::on_io_error);
    // A refused start ends the request inside run(), before a timer exists, so listeners must be
    // attached before run() is called.
    if (!_load->start(_http)) {
        finish(OrbelEvent::TIMEOUT);
        return;
    }
    _timer = std::make_unique<platform::Timer>(_timeout_ms, 1);
    connect(_timer.get(), &platform::Timer::tick, this, &OrbelRequest::on_timeout);
    _timer->start();
}

void OrbelRequest::on_complete() {
    if (_ended)
        return;
    // TIMEOUT stands unless read_reply() finds a result or an error, so an unreadable reply ends
    // like no reply.
    QString outcome = OrbelEvent::TIMEOUT;
    read_reply(_load->body(), outcome);
    finish(outcome);
}

void OrbelRequest::read_reply(const QByteArray& body, QString& outcome) {
    const QJsonValue reply = platform::Json::parse(body, MAX_REPLY_BYTES);
    if (!reply.isObject())
        return;
    const QJsonObject object = reply.toObject();
    const QJsonValue result = object.value(QStringLiteral("result"));
    // A result wins over an error in the same reply: with both present the outcome is SUCCESS and
    // _error stays empty.
    if (platform::Json::is_present(result)) {
        _result = result;
        outcome = OrbelEvent::SUCCESS;
        return;
    }
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (platform::Json::is_present(error)) {
        // An error that is not an object carries no code: it reads as code 0.
        _error = error.isObject() ? error.toObject() : QJsonObject();
        outcome = OrbelEvent::FAIL;
    }
}

void OrbelRequest::on_io_error() {
    if (!_ended)
        finish(OrbelEvent::TIMEOUT);
}

void OrbelRequest::on_timeout() {
    if (!_ended)
        finish(OrbelEvent::TIMEOUT);
}

void OrbelRequest::finish(const QString& outcome) {
    // Set before anything else, so that a late signal or a run() called during the dispatch finds
    // the request ended.
    _ended = true;
    set_ui_enabled(true);
    release();
    // The last owner may be the set of running requests: keep it to the end of the dispatch.
    std::shared_ptr<OrbelRequest> keep = weak_from_this().lock();
    if (keep)
        running().erase(keep);
    OrbelEvent event(outcome);
    dispatch_event_safely(event);
}

void OrbelRequest::release() {
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
    if (_load) {
        // Disconnected before close(), so nothing the load may emit while closing comes back to
        // this request.
        _load->disconnect(this);
        _load->close();
        _load.release()->deleteLater();  // we may be inside its signal
    }
}

} // namespace app
