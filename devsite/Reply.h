#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace devsite {

// One HTTP answer of the site, before it is written.
struct Reply {
    int status = 200;
    QByteArray content_type = "application/json; charset=utf-8";
    QByteArray body;
    qint64 bytes_per_second = 0; // 0: all at once
    bool drop = false;           // break the connection off in the middle of the reply
    QByteArray location;         // a redirect's target, for a 3xx status

    // A JSON object or array as the body.
    static Reply json(const QJsonValue& value, int status = 200) {
        Reply reply;
        reply.status = status;
        reply.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        return reply;
    }
    // A 302 to the address, which the caller has built from checked parts only.
    static Reply redirect(const QByteArray& location) {
        Reply reply;
        reply.status = 302;
        reply.content_type = "text/html; charset=utf-8";
        reply.location = location;
        return reply;
    }
    static Reply html(const QString& page, int status = 200) {
        Reply reply;
        reply.status = status;
        reply.content_type = "text/html; charset=utf-8";
        reply.body = page.toUtf8();
        return reply;
    }
    // {"error": why} with an HTTP status of refusal.
    static Reply refusal(int status, const QString& why) {
        return json(QJsonObject{{QStringLiteral("error"), why}}, status);
    }
};

} // namespace devsite
