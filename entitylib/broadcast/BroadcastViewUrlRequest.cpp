/*
 * Posts a form and resolves with the record parsed from the reply. run() sends through the
 * transport, whose handlers lead to read_reply() or fail(), and both end in finish(), which
 * resolves at most once. A load that cannot start, a failed one and a reply the parser rejects all
 * give the same TIMEOUT error.
 */
#include "BroadcastViewUrlRequest.h"

#include "entitylib/api.h"

#include "platform/Json.h"

#include <QUrl>
#include <utility>

namespace entitylib::broadcast {

namespace {

platform::HttpRequest form_request(const QString& ticket, const QString& sid,
                                   const std::optional<QString>& webcam_name) {
    QList<std::pair<QString, QString>> fields{{QStringLiteral("ticket"), ticket},
                                              {QStringLiteral("sid"), sid}};
    // Without a name the field is left out; a name that is present but empty is still sent, as
    // webcamname= with nothing after it.
    if (webcam_name)
        fields.append({QStringLiteral("webcamname"), *webcam_name});
    fields.append({QStringLiteral("ktulhu"), QStringLiteral("1")});
    platform::HttpRequest http;
    // Encoded field by field, so that no value can add a field of its own.
    for (const auto& [name, value] : std::as_const(fields)) {
        if (!http.body.isEmpty())
            http.body += '&';
        // For example, the value a&b=c goes out as a%26b%3Dc.
        http.body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    http.url =
        QUrl(QStringLiteral("http://") + api::php_server() + QStringLiteral("/broadcast/view/url/?ktulhu=1"));
    http.method = "POST";
    http.content_type = "application/x-www-form-urlencoded";
    return http;
}

} // namespace

BroadcastViewUrlRequest::BroadcastViewUrlRequest(const QString& ticket, const QString& sid,
                                                 const std::optional<QString>& webcam_name, int timeout_ms)
    : _transport(form_request(ticket, sid, webcam_name), timeout_ms) {}

BroadcastViewUrlRequest::~BroadcastViewUrlRequest() = default;

QString BroadcastViewUrlRequest::toString() const {
    return QStringLiteral("[object BroadcastViewUrlRequest]");
}

void BroadcastViewUrlRequest::run(std::shared_ptr<IOrbelResultParser> parser) {
    if (_ran)
        return;
    _ran = true;
    _parser = std::move(parser);
    // The handlers below capture a bare this, and this reference keeps it valid until finish().
    // lock() gives null when no shared_ptr owns the object, and then the request does not keep
    // itself alive.
    _self = weak_from_this().lock();
    if (!_transport.start([this](const QByteArray& body) { read_reply(body); }, [this] { fail(); }))
        fail();
}

void BroadcastViewUrlRequest::read_reply(const QByteArray& body) {
    const QJsonValue reply = platform::Json::parse(body, RequestTransport::MAX_REPLY_BYTES);
    OrbelEntityPtr record;
    if (_parser && platform::Json::is_present(reply)) {
        try {
            record = _parser->parse_result(reply);
        } catch (...) {
            // A rejected reply is no usable reply.
        }
    }
    // If the request has already fired, fail() returns at once and the late record is dropped.
    if (!record || fired()) {
        fail();
        return;
    }
    // Stored before finish(), so that a callback asking for result() finds the record.
    _result = record;
    finish(record->to_variant(), QVariant());
}

void BroadcastViewUrlRequest::fail() {
    if (fired())
        return;
    _error = OrbelError::TIMEOUT;
    finish(QVariant(), OrbelError::to_variant(_error));
}

void BroadcastViewUrlRequest::finish(const QVariant& success, const QVariant& error) {
    if (fired())
        return;
    _transport.release();
    // The last owner may be this very reference: keep it until the callbacks have run.
    const kit::DeferredPtr keep = std::move(_self);
    resolve(success, error);
}

} // namespace entitylib::broadcast
