/*
 * Runs the local site: start() opens the HTTP and RTMP listeners, and handle() routes each HTTP
 * request by path and method. A request outside the /_dev/ controls is logged first; the matched
 * endpoints then go through deliver(), which puts an ordered fault in place of the real answer and
 * may pass the reply to hold() for later sending. Accounts, broadcasts and social posts are shared
 * by the page and command objects, while the RTMP server reaches the site's data through
 * callbacks.
 */
#include "Site.h"

#include "Accounts.h"
#include "AdminEndpoints.h"
#include "ApiCommands.h"
#include "BroadcastPages.h"
#include "Broadcasts.h"
#include "FaultPlan.h"
#include "FbPages.h"
#include "HttpFront.h"
#include "RequestBody.h"
#include "SiteError.h"
#include "VkPages.h"
#include "rtmp/RtmpControls.h"
#include "rtmp/RtmpServer.h"

#include "platform/Timer.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <algorithm>

namespace devsite {

namespace {

const QString API_PREFIX = QStringLiteral("/api/json/-/");
const QString API_SUFFIX = QStringLiteral("/1.0/");

// QJsonDocument takes only an object or an array at its top level, hence the wrapping: false
// becomes "[false]", and cutting the first and last bytes leaves "false".
Reply json_reply(const QJsonValue& value) {
    Reply reply;
    // Through an array, so that a bare false goes out as the JSON text false.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    reply.body = wrapped.mid(1, wrapped.size() - 2);
    return reply;
}

Reply status_reply(int status) {
    Reply reply;
    reply.status = status;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = Exchange::reason(status) + '\n';
    return reply;
}

// The first value of a repeated name wins, as in RequestBody::to_json(): "a=1&a=2" gives a = "1".
QJsonObject query_json(const QUrlQuery& query) {
    QJsonObject o;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!o.contains(key))
            o.insert(key, value);
    }
    return o;
}

} // namespace

// A finished reply waiting to be sent. The timer stays null when only release_stalled() may let it
// go.
struct Site::Held {
    Exchange exchange;
    Reply reply;
    std::unique_ptr<platform::Timer> timer;
};

// Members are initialised in the order of their declaration, not of this list, so _config must
// stay declared ahead of the objects built from it. The host and ports are passed as callbacks
// because they are not known until start() has the listeners running.
Site::Site(Config config, QObject* parent)
    : QObject(parent), _config(std::move(config)), _accounts(std::make_unique<Accounts>(_config)),
      _broadcasts(std::make_unique<Broadcasts>(_config)), _faults(std::make_unique<FaultPlan>()),
      _bytes_per_second(std::clamp<qint64>(_config.bandwidth_bytes_per_second, 0, Config::MAX_BANDWIDTH)) {
    _commands = std::make_unique<ApiCommands>(_config, *_accounts, *_broadcasts, [this] { return host(); });
    _pages = std::make_unique<BroadcastPages>(
        _config, *_accounts, *_broadcasts, [this] { return host(); }, [this] { return rtmp_port(); });
    _vk = std::make_unique<VkPages>(
        _config, *_accounts, [this] { return http_port(); }, _social_posts);
    _fb = std::make_unique<FbPages>(
        _config, *_accounts, [this] { return http_port(); }, _social_posts);

    // The RTMP server's view of the site. Each callback looks its answer up when called, so
    // changes to accounts and broadcasts show at once.
    RtmpDirectory directory;
    directory.stream_broadcast = [this](const QString& name) { return issued_stream_broadcast(name); };
    directory.session_login = [this](const QString& sid) { return sid_user(sid); };
    // Copies the fields out, so the caller holds no pointer into _broadcasts. A rubric the config
    // does not have gives an empty name, not a failure.
    directory.broadcast = [this](int id) -> std::optional<RtmpBroadcast> {
        const Broadcast* b = _broadcasts->by_id(id);
        if (!b)
            return std::nullopt;
        const RubricConfig* rubric = _config.rubric(b->rubric_id);
        RtmpBroadcast out;
        out.id = b->id;
        out.owner = b->owner;
        out.title = b->title;
        out.description = b->description;
        out.rubric_name = rubric ? rubric->name : QString();
        out.visible = b->visible;
        out.state = b->state;
        return out;
    };
    directory.nick = [this](const QString& login) {
        const UserConfig* u = _config.user(login);
        return u ? u->nick : login;
    };
    // Gives the login as the config spells it, or the text unchanged when no such user is
    // configured.
    directory.login_form = [this](const QString& login) {
        const UserConfig* u = _config.user(login);
        return u ? u->login : login;
    };
    _rtmp = std::make_unique<RtmpServer>(_config.media_app, _config.chat_app, _config.recordings_dir,
                                         std::move(directory));
}

// As a child object _http would otherwise be deleted by ~QObject, after the members its handler
// uses are gone.
Site::~Site() {
    // The listeners first: no request may arrive while the state goes.
    delete _http;
    _http = nullptr;
    _rtmp.reset();
}

// Calling it again once started does nothing. _http is set last, after both listeners are up, so a
// failed start leaves it null and can be tried again; the TLS identity is kept for that next try.
bool Site::start(QString* error) {
    if (_http)
        return true;
    if (!_tls) {
        _tls = TlsIdentity::make(error);
        if (!_tls)
            return false;
    }
    auto* http =
        new HttpFront([this](const QHttpServerRequest& r, const Exchange& e) { handle(r, e); }, this);
    http->set_tls(_tls->server_configuration());
    if (!http->listen_loopback(_config.http_port, error)) {
        delete http;
        return false;
    }
    if (!_rtmp->listen(_config.rtmp_port, error)) {
        delete http;
        return false;
    }
    _http = http;
    return true;
}

quint16 Site::http_port() const {
    return _http ? _http->port() : 0;
}

quint16 Site::rtmp_port() const {
    return _rtmp->port();
}

QString Site::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(http_port());
}

// Past MAX_LOGGED_REQUESTS the oldest entry makes room. The request is stored before the signal,
// so a directly connected slot already finds it in requests().
void Site::log(const Request& request) {
    if (_requests.size() >= MAX_LOGGED_REQUESTS)
        _requests.removeFirst();
    _requests.append(request);
    emit request_received(request);
}

// The order of the branches matters: the /_dev/ controls return before anything is logged, and the
// body size is checked before any parsing. Every later branch logs the request once, before its
// answer is produced, so the log also shows calls that a fault then spoils.
void Site::handle(const QHttpServerRequest& request, const Exchange& exchange) {
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/_dev/"))) {
        Reply reply = AdminEndpoints::answer(request, *this);
        // The RTMP controls come after the site's own, so behind the same local-tool check.
        if (reply.status == 404 && RtmpControls::knows(path))
            reply = RtmpControls::answer(request, *this);
        exchange.send(reply);
        return;
    }
    Request logged{path, QString::fromLatin1(HttpFront::method_name(request)), QString(), QJsonObject(),
                   HttpFront::header(request, "content-type")};
    const QByteArray& body = request.body();
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const bool get = request.method() == QHttpServerRequest::Method::Get ||
                     request.method() == QHttpServerRequest::Method::Head;
    if (body.size() > RequestBody::MAX_BYTES) {
        log(logged);
        exchange.send(status_reply(413));
        return;
    }

    // The size test demands a developer id of at least one character. Without it
    // "/api/json/-/1.0/" would match, as prefix and suffix can share a slash, and the length below
    // would be negative. From "/api/json/-/abc/1.0/" the id is "abc".
    if (path.startsWith(API_PREFIX) && path.endsWith(API_SUFFIX) &&
        path.size() > API_PREFIX.size() + API_SUFFIX.size()) {
        const QString dev_id =
            path.mid(API_PREFIX.size(), path.size() - API_PREFIX.size() - API_SUFFIX.size());
        if (!post) {
            log(logged);
            exchange.send(status_reply(405));
            return;
        }
        QString why;
        const auto call = RequestBody::parse_api_call(body, &why);
        // With no method there is no command to look up faults by, so this answer goes out without
        // deliver().
        if (!call) {
            log(logged);
            exchange.send(json_reply(ApiCommands::error_envelope({SiteError::BAD_REQUEST, why})));
            return;
        }
        logged.command = call->method;
        logged.params = call->params;
        log(logged);
        // The developer id is checked inside the producing step, so an ordered fault takes
        // precedence even over a wrong id.
        deliver(
            call->method, exchange,
            [this, dev_id, call] {
                if (dev_id != _config.dev_id)
                    return json_reply(ApiCommands::error_envelope(SiteError::of(SiteError::WRONG_DEV_ID)));
                return json_reply(_commands->answer(call->method, call->params));
            },
            [](int code, const QString& message) {
                return json_reply(ApiCommands::error_envelope({code, message}));
            });
        return;
    }

    if (path == LIST_ENDPOINT && get) {
        const QUrlQuery query(request.url());
        logged.params = query_json(query);
        log(logged);
        deliver(
            LIST_ENDPOINT, exchange, [this, query] { return json_reply(_pages->list(query)); },
            [](int code, const QString& message) {
                return json_reply(SiteError{code, message}.to_json());
            });
        return;
    }

    // A form that does not parse is logged with empty params and answered with false. The stream
    // is issued from the real reply only: when a fault takes its place, issue_stream() is not run.
    if (path == ADDRESS_ENDPOINT && post) {
        const auto fields = RequestBody::parse_form(body);
        logged.params = fields ? RequestBody::to_json(*fields) : QJsonObject();
        log(logged);
        deliver(
            ADDRESS_ENDPOINT, exchange,
            [this, fields] {
                const QJsonValue reply = fields ? _pages->view_url(*fields) : QJsonValue(false);
                issue_stream(reply);
                return json_reply(reply);
            },
            [](int, const QString&) { return json_reply(false); });
        return;
    }

    if (path == TEST_FILE_PATH && get) {
        logged.params = query_json(QUrlQuery(request.url()));
        log(logged);
        deliver(
            TEST_FILE, exchange, [this] { return test_file(); },
            [](int, const QString&) { return status_reply(500); });
        return;
    }

    // On true, handle_social() has already logged and answered the request; on false it has left
    // both to the lines below.
    if (handle_social(request, exchange, logged))
        return;

    log(logged);
    // A path the site has but not for this method gets 405, such as a GET of ADDRESS_ENDPOINT; an
    // unknown path gets 404.
    const bool known = path == LIST_ENDPOINT || path == ADDRESS_ENDPOINT || path == TEST_FILE_PATH ||
                       path.startsWith(API_PREFIX);
    exchange.send(status_reply(known ? 405 : 404));
}

// With a fault the call is not carried out, so it changes nothing on the site. Faults and stalls
// are taken separately, so one call can meet both: a Fail reply may also be held. The stall is
// applied after produce(), which is why a held call has already had its effect.
void Site::deliver(const QString& command, const Exchange& exchange, const std::function<Reply()>& produce,
                   const std::function<Reply(int, const QString&)>& failure) {
    Reply reply;
    if (const auto fault = _faults->take_fault(command)) {
        switch (fault->kind) {
        case FaultPlan::Fault::Kind::Fail:
            reply = failure(fault->code, fault->message);
            break;
        case FaultPlan::Fault::Kind::Raw:
            reply.body = fault->body;
            break;
        case FaultPlan::Fault::Kind::Drop:
            reply.drop = true;
            break;
        }
    } else {
        reply = produce();
    }
    if (const auto stall = _faults->take_stall(command))
        hold(exchange, reply, *stall);
    else
        exchange.send(reply);
}

// Keeps the reply in _held, with a timer unless ms is negative. The callback can capture the
// iterator because list iterators stay valid while other entries come and go, and also across the
// swap in release_stalled().
void Site::hold(const Exchange& exchange, const Reply& reply, int ms) {
    _held.push_back(Held{exchange, reply, nullptr});
    if (ms < 0)
        return;
    auto it = std::prev(_held.end());
    it->timer = std::make_unique<platform::Timer>(ms, 1);
    connect(it->timer.get(), &platform::Timer::tick, this, [this, it] {
        // Copied out first, since erasing the entry destroys the originals. The entry is gone
        // before the send, so release_stalled() cannot send the same reply again.
        const Held held{it->exchange, it->reply, nullptr};
        // The timer is the one ticking: let it go after the tick.
        it->timer.release()->deleteLater();
        _held.erase(it);
        held.exchange.send(held.reply);
    });
    it->timer->start();
}

// Sends everything held, oldest first, including replies whose timers still run; those timers are
// destroyed with the local list. After the swap _held is empty, so a reply held during the sends
// waits for its own release.
void Site::release_stalled() {
    std::list<Held> held;
    held.swap(_held);
    for (Held& h : held)
        h.exchange.send(h.reply);
}

// The bytes are made on first use and again only if the configured size differs from the cached
// one. The fixed seed gives the same content on every run.
Reply Site::test_file() {
    if (_test_file.size() != _config.bandwidth_file_bytes) {
        // Random bytes: nothing on the way can make the download cheaper than its size.
        _test_file = QByteArray(qsizetype(_config.bandwidth_file_bytes), Qt::Uninitialized);
        QRandomGenerator rng(0x6277);
        for (char& c : _test_file)
            c = char(rng.bounded(256));
    }
    Reply reply;
    reply.content_type = "application/octet-stream";
    reply.body = _test_file;
    reply.bytes_per_second = _bytes_per_second;
    return reply;
}

// The command must be spelled as deliver() receives it: an API method, an endpoint constant or a
// social command. The same holds for the three methods below.
void Site::fail_next(const QString& command, int code, const QString& message) {
    _faults->fail_next(command, code, message);
}

void Site::stall_next(const QString& command, int ms) {
    _faults->stall_next(command, ms);
}

void Site::answer_next_raw(const QString& command, const QByteArray& body) {
    _faults->answer_next_raw(command, body);
}

void Site::drop_next(const QString& command) {
    _faults->drop_next(command);
}

// test_file() copies the rate into each reply, so a change applies to later downloads and not to a
// reply already made.
void Site::set_bandwidth(qint64 bytes_per_second) {
    _bytes_per_second = std::clamp<qint64>(bytes_per_second, 0, Config::MAX_BANDWIDTH);
}

QString Site::sid_user(const QString& sid) const {
    return _accounts->has_session(sid) ? _accounts->session_user(sid) : QString();
}

// A unique_ptr does not pass this method's const on to what it points to; as_const makes the
// lookup a const one.
bool Site::user_has_broadcast(const QString& login) const {
    return std::as_const(*_broadcasts).of_user(login) != nullptr;
}

void Site::remove_broadcast(const QString& login) {
    _broadcasts->remove(login);
}

QJsonObject Site::broadcast_of(const QString& login) const {
    const Broadcast* b = std::as_const(*_broadcasts).of_user(login);
    return b ? _broadcasts->to_json(*b, host()) : QJsonObject();
}

QStringList Site::ignored() const {
    return _commands->ignored();
}

QString Site::grant_social_token(const QString& network, const QString& login) {
    return _accounts->grant_social_token(network, login);
}

} // namespace devsite
