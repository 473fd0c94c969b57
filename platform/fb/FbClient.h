#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace platform {

class HttpLoad;
class Timer;
class WebPage;

// Our small client of Facebook: a session restored from the credential store,
// the mobile login through the OAuth dialog's token flow in a web view the
// caller hands over, Graph calls over HTTPS, and logout.
//
//   init(app_id)        -> saved session?  result {accessToken} : none
//   mobile_login(page)  -> page loads https://HOST/dialog/oauth/?...response_type=token
//                          ... the dialog redirects to https://HOST/connect/login_success.html
//                          #access_token=T   -> result {accessToken: T}, session saved
//                          #error=...        -> none
//   api(path, method)   -> https://GRAPH_HOST/path with access_token; a JSON object
//                          without "error" -> result, anything else -> none
//   logout()            -> the session is forgotten here and in the store, and
//                          the token is given up to the web host without waiting
//
// Every callback runs later, from the event loop, and at most once. Tokens go
// into no log line.
class FbClient : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const std::optional<QJsonObject>& result)>;

    static constexpr int GRAPH_TIMEOUT_MS = 20000;
    static constexpr qint64 MAX_REPLY_BYTES = 64 * 1024;

    // The hosts ("host" or "host:port") of the dialogs and of the Graph API.
    static void configure(const QString& web_host, const QString& graph_host);
    static QString redirect_url(); // https://HOST/connect/login_success.html

    static void init(const QString& app_id, Callback done, const QString& access_token = QString());
    static QString access_token(); // the current session's, "" when none
    static void mobile_login(Callback done, const QStringList& permissions, WebPage* page);
    static void api(const QString& path, const QByteArray& method, const QJsonObject& params, Callback done);
    static void logout(Callback done = nullptr, const QString& redirect_url = QString());

    // The address the dialog is asked for; the token flow.
    static QUrl dialog_url(const QString& app_id, const QStringList& permissions);
    // The token of a redirect to the login-success page: a value when the
    // address is that page, "" inside it when the page carries no token.
    static std::optional<QString> token_of_redirect(const QUrl& url);

    static void reset_for_tests();
    ~FbClient() override;

private:
    struct Call;

    FbClient();
    static FbClient* inst();
    void later(const Callback& done, const std::optional<QJsonObject>& result);
    void on_page_location(const QUrl& url);
    void on_page_error(const QUrl& url);
    void end_login(const std::optional<QJsonObject>& result);
    void drop_login();
    void end_call(Call* call, const std::optional<QJsonObject>& result);

    QString _web_host;
    QString _graph_host;
    QString _app_id;
    QString _token;
    QPointer<WebPage> _page;
    Callback _login_done;
    std::list<std::unique_ptr<Call>> _calls;
};

} // namespace platform
