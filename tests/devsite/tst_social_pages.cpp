// The stand-in VK and Facebook pages: the flows a web view goes through, what
// they refuse, the /_dev/ faults, and http and https on the one port.
#include "SiteClient.h"
#include "support/FormBrowser.h"

#include "devsite/Config.h"
#include "devsite/Site.h"
#include "platform/net/ExtraTrust.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificateExtension>
#include <QTest>
#include <QUrlQuery>

using devsite::Site;

namespace {

// Takes the query or the fragment of an address, still percent-encoded, so that value() decodes it
// just once. From ".../blank.html#access_token=T&user_id=100001" the fragment gives two items and
// the query none. An empty address, as vk_authorised() returns on failure, gives no items either.
QUrlQuery params_of(const QString& address, bool fragment) {
    const QUrl url(address);
    return QUrlQuery(fragment ? url.fragment(QUrl::FullyEncoded) : url.query(QUrl::FullyEncoded));
}

// The decoded value of one parameter, or an empty string when it is missing, so callers can't tell
// a missing item from an empty one.
QString value(const QUrlQuery& q, const char* name) {
    return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

} // namespace

// Walks the pages with FormBrowser where a person would fill in forms, and calls the exchange, the
// wall, the feed and the API directly through SiteClient. The helpers return an empty string when
// a flow breaks off, and the test slots do the checking. QTest runs init() and cleanup() around
// each test function and around each data row, so a member's grant, a post or an ordered fault has
// to be set up within the test that relies on it.
class TestSocialPages : public QObject {
    Q_OBJECT

    std::unique_ptr<Site> _site;
    // Holds a copy of the site's port, not the site itself, so it has to be made anew whenever
    // _site is.
    std::unique_ptr<SiteClient> _client;
    // Valid just between init() and cleanup(), as it dereferences _client unchecked.
    SiteClient& c() { return *_client; }

    // Both schemes get the same port, since the site answers http and https on one. The default is
    // https, so a load from base() succeeds only while the site's certificate is named in
    // ExtraTrust.
    QString base(const char* scheme = "https") const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(_site->http_port());
    }
    // The redirect target of the VK flow, in plain http although the VK pages themselves are
    // loaded over https. The tests also compare landing addresses with it, so its scheme matters
    // in both places.
    QString blank() const { return base("http") + QStringLiteral("/blank.html"); }
    QString success() const { return base() + QStringLiteral("/connect/login_success.html"); }

    // The address of the VK login form. The response type decides where the answer lands: "code"
    // puts it in the query of the redirect page, "token" in the fragment, and params_of() has to
    // be told which. An empty redirect stands for blank().
    QUrl authorize(const QString& response_type, const QString& redirect = QString()) const {
        QUrl url(base() + QStringLiteral("/authorize"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("client_id"), QStringLiteral("1000001"));
        q.addQueryItem(QStringLiteral("scope"), QStringLiteral("wall, offline"));
        q.addQueryItem(QStringLiteral("redirect_uri"),
                       QString::fromLatin1(QUrl::toPercentEncoding(redirect.isEmpty() ? blank() : redirect)));
        q.addQueryItem(QStringLiteral("display"), QStringLiteral("touch"));
        q.addQueryItem(QStringLiteral("response_type"), response_type);
        url.setQuery(q);
        return url;
    }

    // The Facebook counterpart of authorize(). The response type is fixed to "token", so both a
    // token and an error come back in the fragment. The client id can be changed to try an
    // application the site doesn't know.
    QUrl dialog(const QString& client_id = QStringLiteral("2000002"),
                const QString& redirect = QString()) const {
        QUrl url(base() + QStringLiteral("/dialog/oauth/"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("client_id"), client_id);
        q.addQueryItem(QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                           redirect.isEmpty() ? success() : redirect)));
        q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("token"));
        q.addQueryItem(QStringLiteral("scope"), QStringLiteral("publish_stream,offline_access"));
        url.setQuery(q);
        return url;
    }

    // Loads a page and waits until it or an error has come.
    static bool settle(FormBrowser& page, int loads) {
        // The count is a running total for the page, not the loads since the last call: callers
        // pass 1 after load(), 2 after the first submit() and 3 after the grant. A repeated number
        // would return at once, before the new page has come. An error ends the wait early and
        // gives false, but a page served with status 400 counts as a load.
        return QTest::qWaitFor([&] { return page.loads_completed >= loads || page.errors > 0; }, 5000) &&
               page.errors == 0;
    }

    // The VK authorisation up to its redirect page, allowing at both steps.
    QString vk_authorised(const QString& response_type, const QString& login = QStringLiteral("demo"),
                          const QString& password = QStringLiteral("demo12345")) {
        FormBrowser page;
        page.load(authorize(response_type));
        // Every step that fails gives an empty string, which callers notice when the prefix or the
        // parameter they look for isn't there.
        if (!settle(page, 1))
            return QString();
        page.submit({{QStringLiteral("login"), login},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("action"), QStringLiteral("allow")}});
        if (!settle(page, 2))
            return QString();
        // The grant page comes up only while the member has not yet allowed the application. On a
        // later login the second load is already the redirect page, which has no form to submit.
        if (page.location().path() == QLatin1String("/grant_access")) {
            page.submit({{QStringLiteral("action"), QStringLiteral("allow")}});
            if (!settle(page, 3))
                return QString();
        }
        // Kept fully encoded, so that an escaped "&" or "=" inside a value isn't taken for a
        // separator when params_of() splits the address.
        return page.location().toString(QUrl::FullyEncoded);
    }

    // Trades a code for a token. It starts the request and returns without waiting, which lets the
    // stall test look at the load while it is still open. The defaults are the pair the site
    // accepts; the refusal tests change one of them at a time. The values go into the address as
    // they are, so they must not need escaping.
    std::shared_ptr<SiteClient::Load>
    exchange(const QString& code, const QString& secret = QStringLiteral("local-vk-client-secret"),
             const QString& client_id = QStringLiteral("1000001")) {
        return c().get(QStringLiteral("/access_token?client_id=%1&client_secret=%2&code=%3")
                           .arg(client_id, secret, code));
    }

    // Logs in to the site's API with a network's token, in a session opened for this call alone,
    // so that one attempt leaves no session behind for the next. Returns the whole envelope, from
    // which callers read either the result or the error code.
    QJsonObject social_login(const QString& network, const QString& token,
                             const QString& user_id = QString()) {
        QJsonObject params{{QStringLiteral("sid"), c().open_session()},
                           {QStringLiteral("socialNetworkName"), network},
                           {QStringLiteral("accessToken"), token}};
        // Left out rather than sent empty: the VK logins here name the user, the Facebook ones go
        // by the token alone.
        if (!user_id.isEmpty())
            params.insert(QStringLiteral("userId"), user_id);
        return c().api(QStringLiteral("orbel.auth.social.user"), params);
    }

    // Posts to the member's feed and returns before the reply has come. The Cyrillic message is
    // compared with the stored post later, which checks the text through the form encoding and
    // back.
    std::shared_ptr<SiteClient::Load> feed(const QString& token) {
        platform::HttpRequest request;
        request.url = QUrl(base() + QStringLiteral("/me/feed"));
        request.method = "POST";
        request.body = platform::FormData::encode(
            {{QStringLiteral("link"), QStringLiteral("http://site/b/1")},
             {QStringLiteral("message"), QStringLiteral("Онлайн-трансляция: Вечер")},
             {QStringLiteral("access_token"), token}});
        return SiteClient::send(request);
    }

    // Unlike the VK flow there is no separate grant page, so two loads are enough. After a refused
    // login the form shows again with no token in its address, and the result is empty.
    QString fb_token(const QString& login, const QString& password) {
        FormBrowser page;
        page.load(dialog());
        if (!settle(page, 1))
            return QString();
        page.submit({{QStringLiteral("login"), login},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("action"), QStringLiteral("allow")}});
        if (!settle(page, 2))
            return QString();
        return value(params_of(page.location().toString(QUrl::FullyEncoded), true), "access_token");
    }

private slots:
    void init() {
        // Dropped before the site is replaced, so that no client is left with the port of the
        // former one.
        _client.reset();
        _site = std::make_unique<Site>(devsite::Config::for_tests());
        QString error;
        QVERIFY2(_site->start(&error), qPrintable(error));
        // Made after start() because the client reads http_port() once, in its constructor.
        _client = std::make_unique<SiteClient>(*_site);
        // The list belongs to ExtraTrust as a whole, not to a client, so this one call covers both
        // FormBrowser and SiteClient loads over https.
        platform::ExtraTrust::set_fingerprints({QString::fromLatin1(_site->certificate_fingerprint())});
    }

    // Clears the named certificate first, since the list would otherwise outlast the site and
    // reach the next test.
    void cleanup() {
        platform::ExtraTrust::set_fingerprints({});
        _client.reset();
        _site.reset();
    }

    void test_certificate_serves_https_beside_http() {
        const QSslCertificate cert = _site->certificate();
        QVERIFY(!cert.isNull());
        QCOMPARE(platform::ExtraTrust::fingerprint(cert), _site->certificate_fingerprint());
        QVERIFY(cert.subjectAlternativeNames()
                    .values(QSsl::IpAddressEntry)
                    .contains(QStringLiteral("127.0.0.1")));
        QVERIFY(cert.expiryDate() > QDateTime::currentDateTimeUtc());

        for (const char* scheme : {"http", "https"}) {
            platform::HttpRequest request;
            request.url = QUrl(base(scheme) + QStringLiteral("/blank.html"));
            const auto load = SiteClient::send(request);
            QVERIFY(SiteClient::wait(load));
            QVERIFY2(!load->failed, scheme);
            QCOMPARE(load->status, 200);
        }
        // The site's API keeps answering plain http on the same port.
        QVERIFY(!c().open_session().isEmpty());
    }

    void test_https_refused_unless_the_certificate_is_named() {
        // Replaces the list set in init(), so the site's own certificate is no longer on it.
        platform::ExtraTrust::set_fingerprints({QString(64, QLatin1Char('0'))});
        platform::HttpRequest request;
        request.url = QUrl(base() + QStringLiteral("/blank.html"));
        const auto load = SiteClient::send(request);
        QVERIFY(SiteClient::wait(load));
        QVERIFY(load->failed);
        // The handshake failed before any HTTP reply, so the status keeps its initial 0. A refusal
        // by the site itself would have brought a status such as 400.
        QCOMPARE(load->status, 0);
    }

    // A named certificate stands in for an issuer nobody knows, and for nothing else.
    void test_named_certificate_forgives_only_the_unknown_issuer_data() {
        // The error travels as an int and is cast back to QSslError::SslError in the test.
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("forgiven");
        QTest::newRow("self-signed, named") << int(QSslError::SelfSignedCertificate) << true << true;
        QTest::newRow("untrusted, named") << int(QSslError::CertificateUntrusted) << true << true;
        QTest::newRow("self-signed, not named") << int(QSslError::SelfSignedCertificate) << false << false;
        // From here on the certificate is named and still refused: naming it says nothing about
        // the host, the dates or a revocation.
        QTest::newRow("another host, named") << int(QSslError::HostNameMismatch) << true << false;
        QTest::newRow("expired, named") << int(QSslError::CertificateExpired) << true << false;
        QTest::newRow("revoked, named") << int(QSslError::CertificateRevoked) << true << false;
    }

    void test_named_certificate_forgives_only_the_unknown_issuer() {
        QFETCH(int, error);
        QFETCH(bool, named);
        QFETCH(bool, forgiven);
        // The rows that are not named get a list with some other fingerprint, so they test the
        // comparison; the empty list has its own check at the end.
        platform::ExtraTrust::set_fingerprints(
            {named ? QString::fromLatin1(_site->certificate_fingerprint()) : QString(64, QLatin1Char('a'))});
        const QSslError self_signed(QSslError::SelfSignedCertificate, _site->certificate());
        const QSslError e(QSslError::SslError(error), _site->certificate());
        QCOMPARE(platform::ExtraTrust::forgives({e}), forgiven);
        // One error it cannot forgive spoils the handshake whatever comes with it.
        QCOMPARE(platform::ExtraTrust::forgives({self_signed, e}), forgiven);
        // With nothing named, even the errors forgiven a moment ago are refused.
        platform::ExtraTrust::set_fingerprints({});
        QVERIFY(!platform::ExtraTrust::forgives({e}));
    }

    void test_vk_code_flow_ends_in_a_token_the_site_takes() {
        const QString landed = vk_authorised(QStringLiteral("code"));
        QVERIFY2(landed.startsWith(blank() + QStringLiteral("?code=")), qPrintable(landed));
        const QString code = value(params_of(landed, false), "code");

        const auto reply = exchange(code);
        QVERIFY(SiteClient::wait(reply));
        QCOMPARE(reply->status, 200);
        const QJsonObject token = reply->json();
        // A number in this JSON reply, while the token flow gives the same id as text in the
        // fragment.
        QCOMPARE(token.value(QStringLiteral("user_id")).toInteger(), 100001);
        const QString access_token = token.value(QStringLiteral("access_token")).toString();
        QVERIFY(!access_token.isEmpty());
        QCOMPARE(social_login(QStringLiteral("vk"), access_token, QStringLiteral("100001"))
                     .value(QStringLiteral("result"))[QStringLiteral("user")][QStringLiteral("login")]
                     .toString(),
                 QStringLiteral("demo"));
        // The token stands for its member only.
        QCOMPARE(code_of(social_login(QStringLiteral("vk"), access_token, QStringLiteral("999"))), 1050);

        // A code serves once.
        const auto again = exchange(code);
        // The same code, client and secret as before, so the 401 can come only from the code
        // having been used.
        QVERIFY(SiteClient::wait(again));
        QVERIFY(again->failed);
        QCOMPARE(again->http->status(), 401);
    }

    void test_vk_token_flow_and_grant_asked_once() {
        const QString first = vk_authorised(QStringLiteral("token"));
        const QUrlQuery fragment = params_of(first, true);
        QVERIFY2(first.startsWith(blank() + QStringLiteral("#")), qPrintable(first));
        QCOMPARE(value(fragment, "user_id"), QStringLiteral("100001"));
        QVERIFY(!value(fragment, "access_token").isEmpty());

        // The member allowed the application: the second login goes straight to the redirect.
        FormBrowser page;
        // A new browser with nothing kept from the first one. The grant is remembered by the site,
        // so the member logs in again but isn't asked again.
        page.load(authorize(QStringLiteral("token")));
        QVERIFY(settle(page, 1));
        page.submit({{QStringLiteral("login"), QStringLiteral("demo")},
                     {QStringLiteral("password"), QStringLiteral("demo12345")},
                     {QStringLiteral("action"), QStringLiteral("allow")}});
        QVERIFY(settle(page, 2));
        QVERIFY(page.location().toString().startsWith(blank() + QStringLiteral("#access_token=")));
        // Looks through all the addresses visited, since the final one wouldn't show a grant page
        // passed on the way.
        QVERIFY(!page.locations.join(' ').contains(QStringLiteral("grant_access")));
    }

    void test_vk_authorisation_refusals_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("login_action");
        // Empty where the flow should end at the login form, in which case the test submits
        // nothing further.
        QTest::addColumn<QString>("grant_action");
        QTest::addColumn<QString>("ends"); // the error of the redirect, or "form" when the form shows again
        QTest::newRow("deny at the login") << "demo"
                                           << "demo12345"
                                           << "deny"
                                           << ""
                                           << "access_denied";
        QTest::newRow("deny at the grant") << "demo"
                                           << "demo12345"
                                           << "allow"
                                           << "deny"
                                           << "access_denied";
        QTest::newRow("wrong password") << "demo"
                                        << "guess"
                                        << "allow"
                                        << ""
                                        << "form";
        // The same login and password are accepted by the Facebook dialog in
        // test_fb_dialog_feed_and_logout, so it isn't the password that is refused here.
        QTest::newRow("member without VK") << "newbie"
                                           << "newbie12345"
                                           << "allow"
                                           << ""
                                           << "form";
    }

    void test_vk_authorisation_refusals() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, login_action);
        QFETCH(QString, grant_action);
        QFETCH(QString, ends);
        FormBrowser page;
        page.load(authorize(QStringLiteral("code")));
        QVERIFY(settle(page, 1));
        page.submit({{QStringLiteral("login"), login},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("action"), login_action}});
        QVERIFY(settle(page, 2));
        if (!grant_action.isEmpty()) {
            // Makes sure the login was accepted and the grant page is what gets denied; without it
            // a flow that ended early could pass for a refusal at the grant.
            QCOMPARE(page.location().path(), QStringLiteral("/grant_access"));
            page.submit({{QStringLiteral("action"), grant_action}});
            QVERIFY(settle(page, 3));
        }
        // A failed login doesn't redirect: the member stays on /authorize and sees the form with
        // an error, so the application learns nothing of it.
        if (ends == QLatin1String("form")) {
            QCOMPARE(page.location().path(), QStringLiteral("/authorize"));
            QVERIFY(page.body.contains("id=\"error\""));
            return;
        }
        // Without its query the address must be exactly blank(), so nothing but the query was
        // added. The error is read from the query because this flow asks for a code.
        QCOMPARE(page.location().toString(QUrl::RemoveQuery), blank());
        QCOMPARE(value(params_of(page.location().toString(QUrl::FullyEncoded), false), "error"), ends);
    }

    void test_no_redirect_but_to_the_own_pages_data() {
        // PORT is a placeholder because QTest calls the data function before init(), when there is
        // no running site to ask for its port.
        QTest::addColumn<QString>("redirect");
        QTest::newRow("another host") << "http://example.org/blank.html";
        QTest::newRow("another port") << "http://127.0.0.1:1/blank.html";
        // Host and port are right here, so the path alone has to give it away.
        QTest::newRow("another page") << "http://127.0.0.1:PORT/steal";
        QTest::newRow("a query of its own") << "http://127.0.0.1:PORT/blank.html?next=http://example.org";
        QTest::newRow("user info") << "http://evil@127.0.0.1:PORT/blank.html";
        QTest::newRow("not http") << "javascript:alert(1)";
    }

    void test_no_redirect_but_to_the_own_pages() {
        QFETCH(QString, redirect);
        redirect.replace(QStringLiteral("PORT"), QString::number(_site->http_port()));
        for (const QUrl& url :
             {authorize(QStringLiteral("code"), redirect), dialog(QStringLiteral("2000002"), redirect)}) {
            FormBrowser page;
            page.load(url);
            // The refusal is a page of its own, so it counts as a finished load and not as an
            // error.
            QVERIFY(settle(page, 1));
            QCOMPARE(page.status, 400);
            // Just the address asked for: the refusal is shown in place and the browser is never
            // sent on to the given redirect.
            QCOMPARE(page.locations.size(), 1);
        }
    }

    void test_vk_exchange_refusals_data() {
        QTest::addColumn<QString>("client_id");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("real_code");
        QTest::addColumn<QString>("error");
        // Differs from the accepted secret in the case of its last letter, so the comparison has
        // to be exact.
        QTest::newRow("wrong secret") << "1000001"
                                      << "local-vk-client-secreT" << true << "invalid_client";
        QTest::newRow("no secret") << "1000001"
                                   << "" << true << "invalid_client";
        QTest::newRow("another application") << "1000002"
                                             << "local-vk-client-secret" << true << "invalid_client";
        // The one row with the right client and secret, so the exchange gets as far as the code
        // and answers "invalid_grant". The rows above bring a real code and fail on the client.
        QTest::newRow("made-up code") << "1000001"
                                      << "local-vk-client-secret" << false << "invalid_grant";
    }

    void test_vk_exchange_refusals() {
        QFETCH(QString, client_id);
        QFETCH(QString, secret);
        QFETCH(bool, real_code);
        QFETCH(QString, error);
        const QString code = real_code
                                 ? value(params_of(vk_authorised(QStringLiteral("code")), false), "code")
                                 : QStringLiteral("0123456789abcdef0123");
        const auto reply = exchange(code, secret, client_id);
        QVERIFY(SiteClient::wait(reply));
        QCOMPARE(reply->http->status(), 401);
        QCOMPARE(
            QJsonDocument::fromJson(reply->http->body()).object().value(QStringLiteral("error")).toString(),
            error);
    }

    void test_vk_wall_post() {
        const QUrlQuery fragment = params_of(vk_authorised(QStringLiteral("token")), true);
        const QString token = value(fragment, "access_token");
        const QString fb = fb_token(QStringLiteral("demo"), QStringLiteral("demo12345"));
        // The first case is the one that may post. The others change one thing each: another
        // member's wall, a token from the Facebook dialog, no token at all.
        struct Case {
            QString owner, token;
            bool posted;
        };
        for (const Case& k :
             {Case{QStringLiteral("100001"), token, true}, Case{QStringLiteral("100002"), token, false},
              Case{QStringLiteral("100001"), fb, false}, Case{QStringLiteral("100001"), QString(), false}}) {
            // All four values go into one arg() call, which fills the markers in a single pass.
            // Chained calls would find markers in the encoded text: the "%2F" of the link would be
            // read as %2 and take the token. The link is encoded because its "&y=2" would
            // otherwise become a parameter of the call.
            const auto reply = c().get(
                QStringLiteral("/method/wall.post?owner_id=%1&message=%2&attachments=%3&access_token=%4")
                    .arg(k.owner,
                         QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Вечер у реки"))),
                         QString::fromLatin1(
                             QUrl::toPercentEncoding(QStringLiteral("http://site/b/1?x=1&y=2"))),
                         k.token));
            QVERIFY(SiteClient::wait(reply));
            const QJsonObject answer = reply->json();
            QCOMPARE(answer.contains(QStringLiteral("response")), k.posted);
            if (!k.posted)
                QCOMPARE(answer[QStringLiteral("error")][QStringLiteral("error_code")].toInt(), 5);
        }
        const QList<devsite::SocialPages::Post> posts = _site->social_posts();
        // Four calls but one post: the refused ones must leave nothing behind.
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].login, QStringLiteral("demo"));
        QCOMPARE(posts[0].message, QStringLiteral("Вечер у реки"));
        QCOMPARE(posts[0].link, QStringLiteral("http://site/b/1?x=1&y=2"));
    }

    void test_fb_dialog_feed_and_logout() {
        // This member can't log in through VK but can here.
        const QString token = fb_token(QStringLiteral("newbie"), QStringLiteral("newbie12345"));
        QVERIFY(!token.isEmpty());
        QCOMPARE(social_login(QStringLiteral("fb"), token)
                     .value(QStringLiteral("result"))[QStringLiteral("user")][QStringLiteral("login")]
                     .toString(),
                 QStringLiteral("newbie"));

        const auto posted = feed(token);
        QVERIFY(SiteClient::wait(posted));
        QCOMPARE(posted->status, 200);
        QVERIFY(!posted->json().value(QStringLiteral("id")).toString().isEmpty());
        QCOMPARE(_site->social_posts().size(), 1);
        QCOMPARE(_site->social_posts()[0].message, QStringLiteral("Онлайн-трансляция: Вечер"));

        platform::HttpRequest logout;
        logout.url = QUrl(base() + QStringLiteral("/logout.php"));
        logout.method = "POST";
        logout.body = platform::FormData::encode({{QStringLiteral("access_token"), token}});
        // Waited for before the next call, so that the token is already given up when the feed and
        // the login try it again.
        QVERIFY(SiteClient::wait(SiteClient::send(logout)));

        // The token given up is refused by the Graph and by the site.
        const auto refused = feed(token);
        QVERIFY(SiteClient::wait(refused));
        // The two sides refuse in their own terms: the Graph with status 400 and code 190 in the
        // body, the site's API with 1025 in its envelope.
        QCOMPARE(refused->http->status(), 400);
        QCOMPARE(QJsonDocument::fromJson(refused->http->body())
                     .object()[QStringLiteral("error")][QStringLiteral("code")]
                     .toInt(),
                 190);
        QCOMPARE(code_of(social_login(QStringLiteral("fb"), token)), 1025);
        // Still the post made before the logout, so the refused feed call added none.
        QCOMPARE(_site->social_posts().size(), 1);
    }

    void test_fb_dialog_refusals() {
        FormBrowser denied;
        denied.load(dialog());
        QVERIFY(settle(denied, 1));
        // Denying needs no login, so the fields are left out.
        denied.submit({{QStringLiteral("action"), QStringLiteral("deny")}});
        QVERIFY(settle(denied, 2));
        // The answer is in the fragment, as the dialog asks for a token; without it the address
        // must be exactly the redirect page.
        QCOMPARE(denied.location().toString(QUrl::RemoveFragment), success());
        QCOMPARE(value(params_of(denied.location().toString(QUrl::FullyEncoded), true), "error"),
                 QStringLiteral("access_denied"));

        FormBrowser wrong;
        wrong.load(dialog());
        QVERIFY(settle(wrong, 1));
        wrong.submit({{QStringLiteral("login"), QStringLiteral("newbie")},
                      {QStringLiteral("password"), QStringLiteral("guess")},
                      {QStringLiteral("action"), QStringLiteral("allow")}});
        QVERIFY(settle(wrong, 2));
        QCOMPARE(wrong.location().path(), QStringLiteral("/dialog/oauth/"));
        QVERIFY(wrong.body.contains("id=\"error\""));

        FormBrowser stranger;
        stranger.load(dialog(QStringLiteral("999")));
        QVERIFY(settle(stranger, 1));
        // Refused on the first load, before any form is shown.
        QCOMPARE(stranger.status, 400);
    }

    // What /_dev/ makes of the next call of each page.
    void test_dev_faults_data() {
        QTest::addColumn<QString>("control"); // the /_dev/ path and query, COMMAND in it
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shows"); // a text in the body, or in the redirect's address
        // On the pages that redirect, a fault shows as an error in the redirect's address: the
        // text of "message" when given, "access_denied" for the dialog row that gives none.
        QTest::newRow("error redirect") << "fail?command=COMMAND&code=1&message=server_error"
                                        << "vk.authorize" << 302 << "error=server_error";
        QTest::newRow("refused code") << "fail?command=COMMAND&code=1"
                                      << "vk.access_token" << 401 << "invalid_grant";
        QTest::newRow("exchange 500") << "fail?command=COMMAND&code=500"
                                      << "vk.access_token" << 500 << "Internal";
        // Size is the length of the body: 12 gives twelve "x" with status 200, a reply that
        // succeeds as HTTP but isn't JSON.
        QTest::newRow("exchange garbage") << "raw?command=COMMAND&size=12"
                                          << "vk.access_token" << 200 << "xxxxxxxxxxxx";
        QTest::newRow("dialog error") << "fail?command=COMMAND&code=1"
                                      << "fb.dialog.oauth" << 302 << "error=access_denied";
        QTest::newRow("graph refused") << "fail?command=COMMAND&code=368&message=Blocked"
                                       << "fb.me.feed" << 400 << "Blocked";
    }

    void test_dev_faults() {
        QFETCH(QString, control);
        QFETCH(QString, command);
        QFETCH(int, status);
        QFETCH(QString, shows);
        const auto ordered =
            c().post(QStringLiteral("/_dev/") + QString(control).replace(QStringLiteral("COMMAND"), command));
        // The order must be confirmed before the request it is meant for goes out, or the two
        // could arrive the other way round.
        QVERIFY(SiteClient::wait(ordered));
        QCOMPARE(ordered->status, 200);

        platform::HttpRequest request;
        // The 302 and its address are what is checked; if it were followed, the status would be
        // that of the page it leads to.
        request.follow_redirects = false;
        if (command == QLatin1String("vk.authorize")) {
            request.url = authorize(QStringLiteral("code"));
        } else if (command == QLatin1String("fb.dialog.oauth")) {
            request.url = dialog();
        } else if (command == QLatin1String("vk.access_token")) {
            // A secret the site doesn't know would normally bring "invalid_client", so
            // "invalid_grant" in the refused row shows that the answer came from the ordered
            // fault.
            request.url =
                QUrl(c().url(QStringLiteral("/access_token?client_id=1000001&client_secret=x&code=y")));
        } else {
            // Stands for fb.me.feed, the one command left over. A row with a new command needs its
            // own branch, or it would call the feed.
            request.url = QUrl(base() + QStringLiteral("/me/feed"));
            request.method = "POST";
            request.body = "access_token=x";
        }
        const auto load = SiteClient::send(request);
        QVERIFY(SiteClient::wait(load));
        QCOMPARE(load->http->status(), status);
        // A redirect carries its error in the address, the other replies in the body.
        const QByteArray seen = status == 302 ? load->http->location() : load->http->body();
        QVERIFY2(seen.contains(shows.toUtf8()), seen.constData());
    }

    void test_stalled_exchange_answers_on_release() {
        QVERIFY(SiteClient::wait(c().post(QStringLiteral("/_dev/stall?command=vk.access_token"))));
        const auto load = exchange(QStringLiteral("nothing"));
        // Runs the event loop meanwhile, so a reply that came too early would be taken in and set
        // done.
        QTest::qWait(200);
        QVERIFY(!load->done);
        QVERIFY(SiteClient::wait(c().post(QStringLiteral("/_dev/release"))));
        QVERIFY(SiteClient::wait(load));
        // The held call is answered as usual once released: the code was never issued, hence the
        // plain refusal.
        QCOMPARE(load->http->status(), 401);
    }

    void test_request_log_masks_the_secrets() {
        // A whole login and exchange, so that the password, the code, the secret and the token
        // have all passed through the site before its log is read.
        const QString code = value(params_of(vk_authorised(QStringLiteral("code")), false), "code");
        const auto reply = exchange(code);
        QVERIFY(SiteClient::wait(reply));
        const QString token = reply->json().value(QStringLiteral("access_token")).toString();
        const auto listed = c().get(QStringLiteral("/_dev/requests"));
        QVERIFY(SiteClient::wait(listed));
        const QByteArray log = listed->body;
        // Proves the exchange was logged at all; an empty log would pass the checks below without
        // masking anything.
        QVERIFY(log.contains("vk.access_token"));
        for (const QString& secret :
             {code, token, QStringLiteral("local-vk-client-secret"), QStringLiteral("demo12345")})
            QVERIFY2(!log.contains(secret.toUtf8()), qPrintable(secret));
    }
};

// Runs on a QCoreApplication without a GUI, which still gives the event loop that the waits and
// the network need. The moc file is included below because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(TestSocialPages)
#include "tst_social_pages.moc"
