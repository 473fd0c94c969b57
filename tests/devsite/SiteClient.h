#pragma once

#include <QJsonObject>
#include <QRegularExpression>

#include "devsite/Site.h"
#include "platform/net/HttpLoad.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

// Talks to an in-process site over real HTTP, as the application's clients do.
class SiteClient {
public:
    static inline const QString DEV_ID = QStringLiteral("OrbelMobileBroadcast");
    static inline const QString DEV_PASS = QStringLiteral("0123456789abcdef0123456789abcdef");

    struct Load {
        std::unique_ptr<platform::HttpLoad> http = std::make_unique<platform::HttpLoad>();
        bool done = false;
        bool failed = false;
        int status = 0;
        qint64 received = 0;
        QByteArray body;
        QJsonObject json() const;
        QJsonValue value() const; // any JSON text, undefined when not JSON
    };

    explicit SiteClient(const devsite::Site& site) : _port(site.http_port()) {}
    explicit SiteClient(quint16 port) : _port(port) {} // a site in another process

    static std::shared_ptr<Load> send(const platform::HttpRequest& request);
    std::shared_ptr<Load> send_api(const QString& method, const QJsonObject& params,
                                   const QString& dev_id = DEV_ID);
    std::shared_ptr<Load> post_form(const QString& path_and_query,
                                    const QList<QPair<QString, QString>>& fields);
    std::shared_ptr<Load> get(const QString& path_and_query, qint64 max_reply_bytes = 1024 * 1024);
    std::shared_ptr<Load> post(const QString& path_and_query, const QByteArray& body = QByteArray());

    // Waits on the event loop for the load to end; false when it did not in time.
    static bool wait(const std::shared_ptr<Load>& load, int ms = 5000);
    // The reply envelope of one call; empty when there was none.
    QJsonObject api(const QString& method, const QJsonObject& params);

    static QString trust_key(const QDate& utc_day);
    static QString md5(const QString& text);
    static QJsonObject keyed(QJsonObject params); // with today's trust key
    QString open_session();
    QString log_in(const QString& login, const QString& password); // the session id, "" on failure

    // Bytes written on a fresh connection, and what came back once the given
    // number of replies arrived or the connection closed.
    QByteArray raw(const QByteArray& bytes, int replies = 1);
    static QList<int> statuses(const QByteArray& replies);

    QString url(const QString& path_and_query) const;

private:
    quint16 _port;
};

// Parts of an API reply envelope.
inline QJsonObject error_of(const QJsonObject& envelope) {
    return envelope.value(QStringLiteral("error")).toObject();
}
inline int code_of(const QJsonObject& envelope) {
    return error_of(envelope).value(QStringLiteral("code")).toInt(-1);
}
inline QJsonObject result_of(const QJsonObject& envelope) {
    return envelope.value(QStringLiteral("result")).toObject();
}
inline bool is_hex(const QString& s, int length) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return s.size() == length && hex.match(s).hasMatch();
}
