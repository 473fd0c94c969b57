/*
 * Runs one API call from envelope to outcome. The constructor fixes the HTTP request, run() starts
 * the transport, and read_reply() turns the body into a record or an error. All outcomes pass
 * through succeed() or fail() to finish(), which resolves the request once; fired() turns later
 * ones away. While the call is under way the request holds a reference to itself, so the caller
 * may drop its own.
 */
#include "OrbelRequest.h"

#include "api.h"

#include "platform/Json.h"

#include <QJsonDocument>

namespace entitylib {

namespace {

platform::HttpRequest json_api_request(const QString& method, QJsonObject params) {
    // Read at construction: a session that starts later does not change a request already built.
    // The insert replaces a parameter of the same name from the caller.
    if (api::sid())
        params.insert(QStringLiteral("sid"), *api::sid());
    else
        params.insert(QStringLiteral("trustKey"), api::trust_key());
    const QJsonObject envelope{
        {QStringLiteral("method"), method},
        {QStringLiteral("params"), params},
        {QStringLiteral("id"), QJsonValue::Null},
    };
    platform::HttpRequest http;
    http.url = QUrl(QStringLiteral("http://") + api::api_server() + QStringLiteral("/api/json/-/") +
                    api::dev_id() + QStringLiteral("/1.0/?lang=rus"));
    http.method = "POST";
    // The site reads the raw body; the content type stays the client's default.
    http.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    return http;
}

} // namespace

OrbelRequest::OrbelRequest(const QString& method, QJsonObject params, int timeout_ms)
    : OrbelRequest(method, json_api_request(method, std::move(params)), timeout_ms) {}

OrbelRequest::OrbelRequest(const QString& method, platform::HttpRequest http, int timeout_ms)
    : _method(method), _transport(std::move(http), timeout_ms) {}

OrbelRequest::~OrbelRequest() = default;

QString OrbelRequest::toString() const {
    return QStringLiteral("[object OrbelRequest]");
}

void OrbelRequest::run(std::shared_ptr<IOrbelResultParser> parser) {
    // A second run() is ignored, even after the request has finished.
    if (_ran)
        return;
    _ran = true;
    _parser = std::move(parser);
    // The transport callbacks capture a bare this, so the self-reference must be in place before
    // start(). It is null unless a std::shared_ptr already owns the request.
    _self = weak_from_this().lock();
    const bool started = _transport.start([this](const QByteArray& body) { read_reply(body); },
                                          [this] { fail(OrbelError::TIMEOUT); });
    if (!started)
        fail(OrbelError::TIMEOUT);
}

void OrbelRequest::read_reply(const QByteArray& body) {
    const QJsonObject reply = platform::Json::parse(body, RequestTransport::MAX_REPLY_BYTES).toObject();
    const QJsonValue result = reply.value(QStringLiteral("result"));
    const QJsonValue error = reply.value(QStringLiteral("error"));
    OrbelEntityPtr record;
    OrbelErrorPtr site_error;
    try {
        // A present result wins: the error member is then not read, even if the parser rejects the
        // result, and the request fails with TIMEOUT.
        if (_parser && platform::Json::is_present(result))
            record = _parser->parse_result(result);
        else if (_parser && platform::Json::is_present(error))
            site_error = _parser->parse_error(error);
    } catch (...) {
        // A rejected member is no usable reply.
    }
    if (record)
        succeed(std::move(record));
    else
        fail(site_error ? std::move(site_error) : OrbelError::TIMEOUT);
}

void OrbelRequest::succeed(OrbelEntityPtr record) {
    if (fired())
        return;
    if (!record) {
        fail(OrbelError::TIMEOUT);
        return;
    }
    // Stored before finish(), so the record is in place when the callbacks run.
    _result = record;
    finish(record->to_variant(), QVariant());
}

void OrbelRequest::fail(OrbelErrorPtr error) {
    if (fired())
        return;
    if (!error)
        error = OrbelError::TIMEOUT;
    _error = error;
    // The side that does not apply gets an empty QVariant, here and in succeed().
    finish(QVariant(), OrbelError::to_variant(std::move(error)));
}

void OrbelRequest::finish(const QVariant& success, const QVariant& error) {
    if (fired())
        return;
    _transport.release();
    // The last owner may be this very reference: keep it until the callbacks have run.
    const kit::DeferredPtr keep = std::move(_self);
    // Must stay the last use of the object: when keep goes out of scope after it, the request may
    // be destroyed.
    resolve(success, error);
}

std::shared_ptr<OrbelRequest> OrbelRequest::start(const QString& method, const QJsonObject& params,
                                                 std::shared_ptr<IOrbelResultParser> record) {
    // run() needs an owning std::shared_ptr to take its self-reference, so the request is made
    // shared first and not started from its constructor.
    auto request = std::make_shared<OrbelRequest>(method, params, api::REQUEST_TIMEOUT);
    request->run(std::move(record));
    return request;
}

} // namespace entitylib
