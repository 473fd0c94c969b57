/*
 * Plays the VK side of a login: a path becomes a command, and answer() sends the command to its
 * page. authorize() checks the application and the member, grant_access() asks for consent once
 * per member, and finish() ends both ways with a token in the fragment or a code in the query.
 * access_token() exchanges such a code for a token, and wall_post() accepts that token. Between
 * requests the state lives in memory: pending consents, unused codes and the members who have
 * consented. failure() gives a command's refusal in the form that its caller expects.
 */
#include "VkPages.h"

#include "Accounts.h"
#include "Config.h"

#include <QJsonObject>

namespace devsite {

namespace {
const QString BLANK_PATH = QStringLiteral("/blank.html");

// Inserts under a new key and drops the oldest keys beyond the limit: the 1001st insert removes
// the first. Keys taken out of the map elsewhere stay in the queue until their turn, when removing
// them does nothing, so the limit counts inserts and the map can only be smaller. A key inserted
// twice would go when its first place in the queue comes up.
template <class T>
void bounded_insert(QHash<QString, T>& map, std::deque<QString>& order, const QString& key, const T& value) {
    map.insert(key, value);
    order.push_back(key);
    while (qsizetype(order.size()) > SocialPages::MAX_PENDING) {
        map.remove(order.front());
        order.pop_front();
    }
}

Reply refused_grant(const QString& error, const QString& description) {
    return Reply::json(
        QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}},
        401);
}

// Unlike refused_grant(), this passes no HTTP status: the caller learns of the failure from the
// JSON alone.
Reply method_error(int code, const QString& message) {
    return Reply::json(
        QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("error_code"), code},
                                                          {QStringLiteral("error_msg"), message}}}});
}
} // namespace

// Config, accounts and posts are kept by reference and must outlive this object. The port is a
// function, called at each redirect check, so it need not be known yet here.
VkPages::VkPages(const Config& config, Accounts& accounts, std::function<quint16()> port,
                 QList<SocialPages::Post>& posts)
    : _config(config), _accounts(accounts), _port(std::move(port)), _posts(posts) {}

QString VkPages::command_of(const QString& path) {
    // Paths match exactly; any other, even one with a slash added, gives an empty string.
    static const QHash<QString, QString> paths{{QStringLiteral("/authorize"), AUTHORIZE},
                                               {QStringLiteral("/grant_access"), GRANT_ACCESS},
                                               {BLANK_PATH, BLANK},
                                               {QStringLiteral("/access_token"), ACCESS_TOKEN},
                                               {QStringLiteral("/logout"), LOGOUT},
                                               {QStringLiteral("/method/wall.post"), WALL_POST}};
    return paths.value(path);
}

// Only the two pages with forms look at post; the token exchange and the wall method treat GET and
// POST alike.
Reply VkPages::answer(const QString& command, bool post, const SocialPages::Fields& fields) {
    if (command == AUTHORIZE)
        return authorize(post, fields);
    if (command == GRANT_ACCESS)
        return grant_access(post, fields);
    if (command == ACCESS_TOKEN)
        return access_token(fields);
    if (command == WALL_POST)
        return wall_post(fields);
    // Logging out changes no state: consents, codes and tokens stay as they were.
    if (command == LOGOUT)
        return SocialPages::page(QStringLiteral("VK"), QStringLiteral("<p id=\"logged_out\">Вы вышли.</p>"));
    // BLANK ends here, and so does a command that is none of the above.
    return SocialPages::page(QString(), QString());
}

// Empty when the address is not this site's blank page, so callers must test it before
// redirecting.
QUrl VkPages::redirect_of(const SocialPages::Fields& f) const {
    return SocialPages::own_page(f.value(QStringLiteral("redirect_uri")), _port(), BLANK_PATH);
}

// The description is the same for every error; only the error parameter tells them apart. The
// token flow gets its parameters in the fragment, the code flow in the query.
Reply VkPages::error_redirect(const QUrl& redirect, bool token_flow, const QString& error) {
    return Reply::redirect(SocialPages::with_params(
        redirect,
        {{QStringLiteral("error"), error},
         {QStringLiteral("error_description"), QStringLiteral("User denied your request")}},
        token_flow));
}

Reply VkPages::authorize(bool post, const SocialPages::Fields& f) {
    if (f.value(QStringLiteral("client_id")) != _config.vk_app_id)
        return SocialPages::bad_request(QStringLiteral("client_id is invalid"));
    // Until the application and the address are accepted, errors are shown on a page, as there is
    // nowhere proper to redirect to. Later refusals go back to the redirect address.
    const QUrl redirect = redirect_of(f);
    if (redirect.isEmpty())
        return SocialPages::bad_request(QStringLiteral("redirect_uri is invalid"));
    // A missing response_type means the code flow, while one that is present but unknown is
    // refused.
    const QString response_type = f.value(QStringLiteral("response_type"), QStringLiteral("code"));
    const bool token_flow = response_type == QLatin1String("token");
    if (!token_flow && response_type != QLatin1String("code"))
        return error_redirect(redirect, false, QStringLiteral("unsupported_response_type"));

    // The form posts to the bare path, so the request's parameters travel as hidden fields;
    // without them the POST would fail the checks above.
    SocialPages::Fields hidden{{QStringLiteral("client_id"), _config.vk_app_id},
                               {QStringLiteral("redirect_uri"), redirect.toString()},
                               {QStringLiteral("response_type"), response_type},
                               {QStringLiteral("scope"), f.value(QStringLiteral("scope"))}};
    const auto login_page = [&](const QString& error) {
        // The scope comes from the request and is escaped before it enters the HTML.
        return SocialPages::page(QStringLiteral("Вход ВКонтакте"),
                                 QStringLiteral("<h3>Вход ВКонтакте</h3><p>Приложение просит доступ: %1</p>")
                                         .arg(f.value(QStringLiteral("scope")).toHtmlEscaped()) +
                                     SocialPages::form(QStringLiteral("/authorize"), hidden, true,
                                                       QStringLiteral("Войти"), QStringLiteral("Отмена"),
                                                       error, f.value(QStringLiteral("login"))));
    };
    if (!post)
        return login_page(QString());
    // Anything but "allow", even a missing action, is a denial. It is tested before the password,
    // so cancelling needs no valid login.
    if (f.value(QStringLiteral("action")) != QLatin1String("allow"))
        return error_redirect(redirect, token_flow, QStringLiteral("access_denied"));
    const QString error = login_form_error(f);
    if (!error.isEmpty())
        return login_page(error);
    // The pointer needs no test: an empty error from login_form_error() means that this same
    // lookup found a user.
    const QString login = _config.user(f.value(QStringLiteral("login")))->login;
    // A member who consented before skips the consent page.
    if (_granted.contains(login))
        return finish(login, redirect, token_flow);
    const QString id = Accounts::random_hex(16);
    // The address and the flow are stored with the request, so the consent form need carry only
    // its id.
    bounded_insert(_pending, _pending_order, id, Pending{login, redirect.toString(), response_type});
    return Reply::redirect("/grant_access?request=" + id.toLatin1());
}

// Returns the text to show above the form, or an empty string when the login may go on. An unknown
// login and a wrong password give the same text, and the missing VK id is told only after the
// password matched. finish() and access_token() rely on that id.
QString VkPages::login_form_error(const SocialPages::Fields& f) const {
    const UserConfig* user = _config.user(f.value(QStringLiteral("login")));
    if (!user || !Accounts::same_secret(f.value(QStringLiteral("password")), user->password))
        return QStringLiteral("Неверный логин или пароль.");
    if (user->vk_user_id.isEmpty())
        return QStringLiteral("Эта страница не связана с ВКонтакте.");
    return QString();
}

Reply VkPages::grant_access(bool post, const SocialPages::Fields& f) {
    const QString id = f.value(QStringLiteral("request"));
    const auto it = _pending.constFind(id);
    if (it == _pending.constEnd())
        return SocialPages::bad_request(QStringLiteral("the request is unknown or has ended"));
    // A copy, because the entry is removed below while its values are still needed.
    const Pending pending = *it;
    const QUrl redirect(pending.redirect_uri);
    const bool token_flow = pending.response_type == QLatin1String("token");
    // Showing the form leaves the request pending, so the page can be reloaded.
    if (!post)
        return SocialPages::page(
            QStringLiteral("Доступ"),
            QStringLiteral("<h3>Разрешить приложению доступ к стене?</h3>") +
                SocialPages::form(QStringLiteral("/grant_access"), {{QStringLiteral("request"), id}}, false,
                                  QStringLiteral("Разрешить"), QStringLiteral("Отмена")));
    // Removed before the action is read: a denial uses up the request just as consent does, and a
    // second POST finds it unknown.
    _pending.remove(id);
    if (f.value(QStringLiteral("action")) != QLatin1String("allow"))
        return error_redirect(redirect, token_flow, QStringLiteral("access_denied"));
    _granted.insert(pending.login);
    return finish(pending.login, redirect, token_flow);
}

// The login must be one from the configuration, as the token flow uses the user found without a
// test. The code flow makes no token yet; access_token() does that when the code is exchanged.
Reply VkPages::finish(const QString& login, const QUrl& redirect, bool token_flow) {
    const UserConfig* user = _config.user(login);
    if (token_flow) {
        const QString token = _accounts.grant_social_token(QStringLiteral("vk"), login);
        return Reply::redirect(SocialPages::with_params(redirect,
                                                        {{QStringLiteral("access_token"), token},
                                                         {QStringLiteral("expires_in"), QStringLiteral("0")},
                                                         {QStringLiteral("user_id"), user->vk_user_id}},
                                                        true));
    }
    const QString code = Accounts::random_hex(10);
    bounded_insert(_codes, _code_order, code, Code{login});
    return Reply::redirect(SocialPages::with_params(redirect, {{QStringLiteral("code"), code}}, false));
}

Reply VkPages::access_token(const SocialPages::Fields& f) {
    // The application is checked before the code, so a call with a wrong secret does not use the
    // code up.
    if (f.value(QStringLiteral("client_id")) != _config.vk_app_id ||
        !Accounts::same_secret(f.value(QStringLiteral("client_secret")), _config.vk_client_secret))
        return refused_grant(QStringLiteral("invalid_client"), QStringLiteral("client_secret is incorrect"));
    const QString code = f.value(QStringLiteral("code"));
    const auto it = _codes.constFind(code);
    if (code.isEmpty() || it == _codes.constEnd())
        return refused_grant(QStringLiteral("invalid_grant"), QStringLiteral("Code is invalid or expired."));
    // Copied first, since removing the code ends the entry that the iterator points to.
    const QString login = it->login;
    _codes.remove(code); // a code serves once
    const UserConfig* user = _config.user(login);
    const QString token = _accounts.grant_social_token(QStringLiteral("vk"), login);
    // The code is already spent here, so a failure at this point calls for a new login.
    if (!user || token.isEmpty())
        return refused_grant(QStringLiteral("invalid_grant"), QStringLiteral("Code is invalid or expired."));
    // Here user_id is a JSON number, while finish() sends it as text; an id that is not a number
    // becomes 0.
    return Reply::json(QJsonObject{{QStringLiteral("access_token"), token},
                                   {QStringLiteral("expires_in"), 0},
                                   {QStringLiteral("user_id"), user->vk_user_id.toLongLong()}});
}

Reply VkPages::wall_post(const SocialPages::Fields& f) {
    // The owner and the token are looked up together, and the post is recorded under the login
    // found, not under a name from the request.
    const UserConfig* user = _accounts.social_user(QStringLiteral("vk"), f.value(QStringLiteral("owner_id")),
                                                   f.value(QStringLiteral("access_token")));
    if (!user)
        return method_error(5, QStringLiteral("User authorization failed: invalid access_token."));
    _posts.append({QStringLiteral("vk"), user->login, f.value(QStringLiteral("message")),
                   f.value(QStringLiteral("attachments"))});
    // The id is the length of the shared list after the append: with two posts already there, the
    // new one is 3.
    return Reply::json(QJsonObject{
        {QStringLiteral("response"), QJsonObject{{QStringLiteral("post_id"), int(_posts.size())}}}});
}

Reply VkPages::failure(const QString& command, int code, const QString& message,
                       const SocialPages::Fields& f) {
    // Comes before everything else, so an ordered 500 leaves a pending consent in place to be
    // tried again.
    if (code == 500)
        return SocialPages::server_error();
    const auto text_or = [&message](const QString& otherwise) { return message.isEmpty() ? otherwise : message; };
    if (command == AUTHORIZE || command == GRANT_ACCESS) {
        QUrl redirect = redirect_of(f);
        bool token_flow = f.value(QStringLiteral("response_type")) == QLatin1String("token");
        // The consent form carries only the request's id, so the address and the flow come from
        // the stored request. take() also ends it; an unknown id yields an empty entry, whose
        // empty address is refused below.
        if (command == GRANT_ACCESS) {
            const Pending pending = _pending.take(f.value(QStringLiteral("request")));
            redirect = QUrl(pending.redirect_uri);
            token_flow = pending.response_type == QLatin1String("token");
        }
        if (redirect.isEmpty())
            return SocialPages::bad_request(QStringLiteral("redirect_uri is invalid"));
        // The message takes the place of the error parameter itself, not of its description.
        return error_redirect(redirect, token_flow, text_or(QStringLiteral("access_denied")));
    }
    if (command == ACCESS_TOKEN)
        return refused_grant(QStringLiteral("invalid_grant"),
                             text_or(QStringLiteral("Code is invalid or expired.")));
    // Only here does the code reach the caller; for the other commands it matters only whether it
    // is 500.
    if (command == WALL_POST)
        return method_error(code, text_or(QStringLiteral("Internal server error")));
    // Pages without a refusal of their own, such as logout, answer any fault this way.
    return SocialPages::server_error();
}

} // namespace devsite
