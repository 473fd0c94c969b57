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

    // A JSON object or array as the body.
    static Reply json(const QJsonValue& value, int status = 200) {
        Reply reply;
        reply.status = status;
        reply.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        return reply;
    }
    // {"error": why} with an HTTP status of refusal.
    static Reply refusal(int status, const QString& why) {
        return json(QJsonObject{{QStringLiteral("error"), why}}, status);
    }
};

} // namespace devsite
