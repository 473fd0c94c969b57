/*
 * Sends the parameters as a GET query and reads a reply that has no envelope. The constructor
 * builds the finished HTTP request and gives it to the base class, which runs it as it does any
 * other; this path adds neither session id nor trust key. read_reply() offers the whole body to
 * the parser first as a record, then as an error, and ends in succeed() or fail().
 */
#include "OrbelCachedRequest.h"

#include "platform/Json.h"

#include <QJsonDocument>
#include <QUrl>

namespace entitylib {

namespace {

QByteArray query_value(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().toUtf8();
    case QJsonValue::Bool:
        return value.toBool() ? "true" : "false";
    case QJsonValue::Double:
        // Whole numbers without a decimal point.
        return value.toVariant().toString().toUtf8();
    // Null, arrays and objects have no query form here; the name is still sent, with nothing after
    // the equals sign.
    default:
        return QByteArray();
    }
}

platform::HttpRequest get_request(const QString& url, const QJsonObject& params) {
    // Every name and value is percent-encoded, so no value can add a variable of its own.
    QByteArray query;
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (!query.isEmpty())
            query += '&';
        // A value "a&b" goes out as a%26b and stays one value.
        query += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(query_value(it.value()));
    }
    QByteArray address = url.toUtf8();
    if (!query.isEmpty())
        address += (address.contains('?') ? '&' : '?') + query;
    platform::HttpRequest http;
    http.url = QUrl::fromEncoded(address);
    http.method = "GET";
    return http;
}

} // namespace

OrbelCachedRequest::OrbelCachedRequest(const QString& url, const QString& method, const QJsonObject& params,
                                       int timeout_ms)
    : OrbelRequest(method, get_request(url, params), timeout_ms) {}

QString OrbelCachedRequest::toString() const {
    return QStringLiteral("[object OrbelCachedRequest]");
}

void OrbelCachedRequest::read_reply(const QByteArray& body) {
    const QJsonValue reply = platform::Json::parse(body, RequestTransport::MAX_REPLY_BYTES);
    OrbelEntityPtr record;
    OrbelErrorPtr site_error;
    if (IOrbelResultParser* p = parser()) {
        try {
            // The body does not say which kind it is, so a record's parse_result() must throw or
            // return null on an error object; otherwise parse_error() is not tried.
            record = p->parse_result(reply);
        } catch (...) {
            // Not the record: perhaps the endpoint's error.
        }
        if (!record) {
            try {
                site_error = p->parse_error(reply);
            } catch (...) {
                // Neither: no usable reply.
            }
        }
    }
    if (record)
        succeed(std::move(record));
    else
        fail(site_error ? std::move(site_error) : OrbelError::TIMEOUT);
}

} // namespace entitylib
