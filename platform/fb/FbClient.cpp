/*
 * Holds the session token in a single instance made on first use, and runs logins and Graph calls
 * around it. configure() and init() come first, since a login needs the web host and app id, and a
 * call needs the Graph host and a token. A login is driven by the signals of the caller's page,
 * and a new one displaces the old. Graph calls run side by side, each in its own Call, and all of
 * their outcomes meet in end_call().
 */
#include "FbClient.h"

#include "FbSession.h"
#include "WebPage.h"

#include "platform/Json.h"
#include "platform/Timer.h"
#include "platform/net/FormData.h"
#include "platform/net/HttpLoad.h"

#include <QUrlQuery>
#include <algorithm>

namespace platform {

namespace {
std::unique_ptr<FbClient>& instance() {
    static std::unique_ptr<FbClient> ptr;
    return ptr;
}

const QString LOGIN_SUCCESS_PATH = QStringLiteral("/connect/login_success.html");
// A longer fragment is not parsed and counts as a redirect without a token.
constexpr qsizetype MAX_FRAGMENT = 8 * 1024;
} // namespace

// One Graph request in flight, owned by _calls until end_call() takes it out. The timer is its
// time limit.
struct FbClient::Call {
    std::unique_ptr<HttpLoad> load;
    std::unique_ptr<Timer> timer;
    Callback done;
};

FbClient::FbClient() = default;

// Defined here because destroying _calls needs the full definition of Call, which the header only
// declares.
FbClient::~FbClient() = default;

FbClient* FbClient::inst() {
    if (!instance())
        instance().reset(new FbClient());
    return instance().get();
}

void FbClient::configure(const QString& web_host, const QString& graph_host) {
    inst()->_web_host = web_host;
    inst()->_graph_host = graph_host;
}

QString FbClient::redirect_url() {
    return QStringLiteral("https://") + inst()->_web_host + LOGIN_SUCCESS_PATH;
}

// Queues the callback on this object, so the caller's function returns first. Callbacks still
// queued when the client is destroyed are dropped with it.
void FbClient::later(const Callback& done, const std::optional<QJsonObject>& result) {
    if (!done)
        return;
    QMetaObject::invokeMethod(
        this, [done, result] { done(result); }, Qt::QueuedConnection);
}

void FbClient::init(const QString& app_id, Callback done, const QString& access_token) {
    FbClient* self = inst();
    self->_app_id = app_id;
    // A token passed in wins over the stored one and is not saved. With neither, the token is
    // empty and the callback gets none.
    self->_token = access_token.isEmpty() ? FbSession::load(app_id).value_or(QString()) : access_token;
    std::optional<QJsonObject> result;
    if (!self->_token.isEmpty())
        result = QJsonObject{{QStringLiteral("accessToken"), self->_token}};
    self->later(done, result);
}

QString FbClient::access_token() {
    return inst()->_token;
}

QUrl FbClient::dialog_url(const QString& app_id, const QStringList& permissions) {
    QUrl url(QStringLiteral("https://") + inst()->_web_host + QStringLiteral("/dialog/oauth/"));
    QUrlQuery query;
    // Values are escaped before they enter the query, so their own separators cannot split it: the
    // "://" of the redirect address becomes "%3A%2F%2F" and the comma between permissions "%2C".
    query.addQueryItem(QStringLiteral("client_id"), QString::fromLatin1(QUrl::toPercentEncoding(app_id)));
    query.addQueryItem(QStringLiteral("redirect_uri"),
                       QString::fromLatin1(QUrl::toPercentEncoding(redirect_url())));
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("token"));
    query.addQueryItem(QStringLiteral("display"), QStringLiteral("touch"));
    query.addQueryItem(QStringLiteral("scope"),
                       QString::fromLatin1(QUrl::toPercentEncoding(permissions.join(QLatin1Char(',')))));
    url.setQuery(query);
    return url;
}

std::optional<QString> FbClient::token_of_redirect(const QUrl& url) {
    const QUrl expected(redirect_url());
    // The query and fragment are left out of the comparison. No value means some other page, which
    // on_page_location() ignores; an empty string means the login ended without a token.
    if (url.scheme() != expected.scheme() || url.authority() != expected.authority() ||
        url.path() != expected.path())
        return std::nullopt;
    // The fragment stays encoded until it has been split, so an escaped "&" remains part of its
    // value: "access_token=a%26b&x=1" yields "a&b".
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    if (fragment.size() > MAX_FRAGMENT)
        return QString();
    const QUrlQuery pieces(fragment);
    return pieces.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
}

void FbClient::mobile_login(Callback done, const QStringList& permissions, WebPage* page) {
    FbClient* self = inst();
    // A login still under way is dropped, and its callback is never called.
    self->drop_login();
    if (!page || self->_app_id.isEmpty() || self->_web_host.isEmpty()) {
        self->later(done, std::nullopt);
        return;
    }
    self->_page = page;
    self->_login_done = std::move(done);
    // All three signals lead to the same check, since any of them may be the first to show the
    // redirect. The one that ends the login also disconnects the others. They are connected before
    // load() so that none is missed.
    connect(page, &WebPage::location_changing, self, &FbClient::on_page_location);
    connect(page, &WebPage::location_changed, self, &FbClient::on_page_location);
    connect(page, &WebPage::load_complete, self, &FbClient::on_page_location);
    connect(page, &WebPage::load_error, self, &FbClient::on_page_error);
    // A page that goes away ends the login in silence: its screen has gone with it.
    connect(page, &QObject::destroyed, self, &FbClient::drop_login);
    page->load(dialog_url(self->_app_id, permissions));
}

void FbClient::on_page_location(const QUrl& url) {
    const std::optional<QString> token = token_of_redirect(url);
    if (!token)
        return;
    if (token->isEmpty()) {
        end_login(std::nullopt);
        return;
    }
    _token = *token;
    // Saved before the callback runs, so the session is already in place when the caller hears of
    // it.
    FbSession::save(_app_id, _token);
    end_login(QJsonObject{{QStringLiteral("accessToken"), _token}});
}

void FbClient::on_page_error(const QUrl& url) {
    // The success page itself may fail to show; its address still carries the answer.
    if (token_of_redirect(url)) {
        on_page_location(url);
        return;
    }
    end_login(std::nullopt);
}

void FbClient::end_login(const std::optional<QJsonObject>& result) {
    // The callback is moved out first because drop_login() clears it. It runs last, so it may
    // start another login without having that one torn down.
    Callback done = std::move(_login_done);
    drop_login();
    if (done)
        done(result);
}

// Does nothing when no login is under way. When called because the page is being destroyed, _page
// is already null and only the callback is left to clear.
void FbClient::drop_login() {
    if (_page)
        _page->disconnect(this);
    _page = nullptr;
    _login_done = nullptr;
}

void FbClient::api(const QString& path, const QByteArray& method, const QJsonObject& params, Callback done) {
    FbClient* self = inst();
    // Without a token, a Graph host or a leading slash in the path nothing is sent, and the
    // callback gets none.
    if (self->_token.isEmpty() || self->_graph_host.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
        self->later(done, std::nullopt);
        return;
    }
    FormData::Fields fields;
    // Strings go as they are and other values through their variant text, so 5 is sent as "5" and
    // true as "true".
    for (auto it = params.begin(); it != params.end(); ++it)
        fields.append(
            {it.key(), it.value().isString() ? it.value().toString() : it.value().toVariant().toString()});
    fields.append({QStringLiteral("access_token"), self->_token});

    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://") + self->_graph_host);
    // setPath() takes plain text, so a "?" in the path is escaped rather than starting a query;
    // parameters belong in params.
    request.url.setPath(path);
    request.method = method.toUpper();
    request.max_reply_bytes = MAX_REPLY_BYTES;
    // GET carries the fields, token included, in the address; other methods carry them in the
    // body.
    if (request.method == "GET")
        request.url.setQuery(QString::fromLatin1(FormData::encode(fields)));
    else
        request.body = FormData::encode(fields);

    auto call = std::make_unique<Call>();
    // The plain pointer stays valid when the unique_ptr moves into _calls, as the Call itself does
    // not move. The handlers use it both to reach the load and to name the call to end_call().
    Call* c = call.get();
    c->done = std::move(done);
    c->load = std::make_unique<HttpLoad>();
    c->timer = std::make_unique<Timer>(GRAPH_TIMEOUT_MS, 1);
    connect(c->load.get(), &HttpLoad::complete, self, [self, c] {
        const QJsonValue reply = Json::parse(c->load->body(), MAX_REPLY_BYTES);
        // Integer division accepts 200 to 299. A successful status is not enough: the body must be
        // a JSON object without an "error" key.
        const bool ok = c->load->status() / 100 == 2 && reply.isObject() &&
                        !reply.toObject().contains(QStringLiteral("error"));
        self->end_call(c, ok ? std::optional<QJsonObject>(reply.toObject()) : std::nullopt);
    });
    // The reason is not kept: the address it names may hold the token.
    connect(c->load.get(), &HttpLoad::io_error, self, [self, c] { self->end_call(c, std::nullopt); });
    connect(c->timer.get(), &Timer::tick, self, [self, c] { self->end_call(c, std::nullopt); });
    // Listed before the load starts, because end_call() acts only on calls it finds in the list.
    // The time limit begins only once the load has been accepted.
    self->_calls.push_back(std::move(call));
    if (!c->load->start(request)) {
        self->end_call(c, std::nullopt);
        return;
    }
    c->timer->start();
}

void FbClient::end_call(Call* call, const std::optional<QJsonObject>& result) {
    // Reply, failure, timeout and refused start all end here, and the first one wins. The search
    // compares addresses without following the pointer, so a call that is already gone is simply
    // not found.
    auto it = std::find_if(_calls.begin(), _calls.end(), [call](const auto& c) { return c.get() == call; });
    if (it == _calls.end())
        return;
    std::unique_ptr<Call> ended = std::move(*it);
    // Taken off the list before close(), so a signal raised while closing finds no call to end a
    // second time.
    _calls.erase(it);
    ended->load->close();
    ended->timer->stop();
    Callback done = std::move(ended->done);
    // The load and timer may be the senders of this very signal.
    ended->load.release()->deleteLater();
    ended->timer.release()->deleteLater();
    later(done, result);
}

// Ends a pending login without calling its callback, while Graph calls in flight go on. The
// callback gets an empty object even when there was no session.
void FbClient::logout(Callback done, const QString& redirect_url) {
    FbClient* self = inst();
    self->drop_login();
    if (!self->_token.isEmpty() && !self->_web_host.isEmpty()) {
        // Gives the token up on the web host; nobody waits for the answer.
        HttpRequest request;
        request.url = QUrl(QStringLiteral("https://") + self->_web_host + QStringLiteral("/logout.php"));
        request.method = "POST";
        request.body = FormData::encode(
            {{QStringLiteral("access_token"), self->_token}, {QStringLiteral("next"), redirect_url}});
        // The load belongs to no Call and has no time limit here. It deletes itself on either
        // outcome, or goes with the client as its child.
        auto* load = new HttpLoad(self);
        connect(load, &HttpLoad::complete, load, &QObject::deleteLater);
        connect(load, &HttpLoad::io_error, load, &QObject::deleteLater);
        if (!load->start(request))
            load->deleteLater();
    }
    // Cleared only after the request body has been built from the token.
    self->_token.clear();
    FbSession::forget(self->_app_id);
    self->later(done, QJsonObject());
}

void FbClient::reset_for_tests() {
    // The next use makes a new instance without hosts, app id or token, so configure() and init()
    // are needed again. The stored session is not touched.
    instance().reset();
}

} // namespace platform
