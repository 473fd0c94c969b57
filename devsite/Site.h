#pragma once

#include "Config.h"
#include "Exchange.h"
#include "Reply.h"
#include "SocialPages.h"
#include "TlsIdentity.h"
#include "rtmp/FlvRecording.h"

#include "platform/rtmp/Amf0Value.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <memory>

class QHttpServerRequest;

namespace platform {
class Timer;
}

namespace devsite {

class Accounts;
class ApiCommands;
class BroadcastPages;
class Broadcasts;
class FaultPlan;
class FbPages;
class VkPages;
class HttpFront;
class RtmpServer;

// The stand-in site: the JSON API, the broadcast list and address endpoints,
// the bandwidth test file and the /_dev/ controls over HTTP, and the media and
// chat applications over RTMP on a port of their own, all on 127.0.0.1.
//
// Faults are ordered per command: an API method name, or one of
// ADDRESS_ENDPOINT, LIST_ENDPOINT and TEST_FILE for the endpoints outside the API.
class Site : public QObject {
    Q_OBJECT
public:
    static inline const QString ADDRESS_ENDPOINT = QStringLiteral("/broadcast/view/url/");
    static inline const QString LIST_ENDPOINT = QStringLiteral("/broadcast/json/list/");
    static inline const QString TEST_FILE = QStringLiteral("bwtest");
    static inline const QString TEST_FILE_PATH = QStringLiteral("/static/bwtest.bin");
    static constexpr qsizetype MAX_LOGGED_REQUESTS = 10000;

    struct Request {
        QString path;
        QString http_method;
        QString command;    // empty outside the JSON API
        QJsonObject params; // the API's params, the form fields or the query, as received
        QByteArray content_type;
    };

    explicit Site(Config config, QObject* parent = nullptr);
    ~Site() override;

    bool start(QString* error = nullptr); // listens on 127.0.0.1
    quint16 http_port() const;
    quint16 rtmp_port() const; // handed out by the address endpoint; kept across stop_rtmp()
    QString host() const;      // "127.0.0.1:<http_port>"
    const Config& config() const { return _config; }

    QList<Request> requests() const { return _requests; }
    void clear_requests() { _requests.clear(); }

    // The next call of that command answers with the error: {"error":{code,message}}
    // in the API, {code,message} from the list, false from the address endpoint,
    // HTTP 500 for the test file. Orders queue up, one call each.
    void fail_next(const QString& command, int code, const QString& message);
    // Holds the next reply of that command: -1 until release_stalled(), else
    // for ms of platform time. The call itself is carried out at once.
    void stall_next(const QString& command, int ms = -1);
    void release_stalled();
    void answer_next_raw(const QString& command, const QByteArray& body);
    void drop_next(const QString& command);      // the reply breaks off: a transport error
    void set_bandwidth(qint64 bytes_per_second); // 0: unlimited
    qint64 bandwidth() const { return _bytes_per_second; }

    QString sid_user(const QString& sid) const; // the login bound to a session id, "" if none
    bool user_has_broadcast(const QString& login) const;
    void remove_broadcast(const QString& login);
    QJsonObject broadcast_of(const QString& login) const; // empty when none
    QStringList ignored() const;                          // "user|text", as orbel.user.ignore recorded
    // A token that the social login accepts for that member on "vk" or "fb"; "" if none can be.
    QString grant_social_token(const QString& network, const QString& login);

    // The stand-in VK and Facebook pages (VkPages, FbPages) on the same port,
    // over http:// and https://. Their faults are ordered by their commands
    // ("vk.authorize", "vk.access_token", "fb.me.feed", ...).
    QList<SocialPages::Post> social_posts() const; // oldest first, both networks
    // The certificate made at start for https://, and its SHA-256 in hexadecimal.
    QSslCertificate certificate() const;
    QByteArray certificate_fingerprint() const;

    // The RTMP side. A broadcast is named by its id or by its owner's login;
    // each control is false for a broadcast the site does not have.
    //
    // The shared object "broadcastSyncData": the viewer count, any member of
    // objData (an undefined value removes it), a slot removed, all cleared.
    bool set_onliners(const QString& login_or_broadcast, int count);
    bool set_sync_member(const QString& login_or_broadcast, const QString& name, const QJsonValue& value);
    bool remove_sync_slot(const QString& login_or_broadcast, const QString& slot);
    bool clear_sync(const QString& login_or_broadcast);
    platform::rtmp::Amf0Value sync_data(const QString& login_or_broadcast) const;
    // A line in the broadcast's chat room from a viewer.
    bool say_in_chat(const QString& login_or_broadcast, const QString& login, const QString& nick,
                     const QString& text, bool markup = false);
    void drop_rtmp_connections();
    // The listener goes and comes back on the same port.
    void stop_rtmp();
    bool start_rtmp(QString* error = nullptr);
    int rtmp_connections() const;
    int chat_members(const QString& login_or_broadcast) const; // connections admitted to the room
    QList<RecordingInfo> recordings() const;                   // oldest first
    QString recordings_dir() const;
    // What RTMP clients did, one line each: no session ids, no stream names.
    QStringList rtmp_log() const;
    void clear_rtmp_log();

signals:
    void request_received(const devsite::Site::Request& request);

private:
    struct Held;

    void handle(const QHttpServerRequest& request, const Exchange& exchange);
    // False when the path is none of the networks' pages.
    bool handle_social(const QHttpServerRequest& request, const Exchange& exchange, Request& logged);
    void log(const Request& request);
    Reply api(const QString& dev_id, const QByteArray& body, Request& logged);
    // Applies the command's ordered fault and stall around producing the reply.
    void deliver(const QString& command, const Exchange& exchange, const std::function<Reply()>& produce,
                 const std::function<Reply(int, const QString&)>& failure);
    void hold(const Exchange& exchange, const Reply& reply, int ms);
    Reply test_file();
    int broadcast_id(const QString& login_or_broadcast) const;
    void issue_stream(const QJsonValue& view_url_reply);
    int issued_stream_broadcast(const QString& stream_name) const;

    Config _config;
    std::unique_ptr<Accounts> _accounts;
    std::unique_ptr<Broadcasts> _broadcasts;
    std::unique_ptr<ApiCommands> _commands;
    std::unique_ptr<BroadcastPages> _pages;
    std::unique_ptr<FaultPlan> _faults;
    std::unique_ptr<VkPages> _vk;
    std::unique_ptr<FbPages> _fb;
    std::optional<TlsIdentity> _tls;
    QList<SocialPages::Post> _social_posts;
    HttpFront* _http = nullptr;
    std::unique_ptr<RtmpServer> _rtmp;
    QHash<QString, int> _issued_streams; // stream name -> broadcast, as the address endpoint told them
    qint64 _bytes_per_second = 0;
    QByteArray _test_file;
    QList<Request> _requests;
    std::list<Held> _held;
};

} // namespace devsite
