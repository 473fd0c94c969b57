/*
 * Plays the login dialog, logout and feed of a social network. A path becomes a command through
 * command_of, and answer or failure then builds the reply for that command. The dialog checks a
 * login against the configuration and has Accounts grant a token, which it hands over in a
 * redirect; the feed turns such a token back into a user and appends the post to a list owned
 * elsewhere.
 */
#include "FbPages.h"

#include "Accounts.h"
#include "Config.h"

#include <QJsonObject>

namespace devsite {

namespace {
const QString SUCCESS_PATH = QStringLiteral("/connect/login_success.html");

// The code travels in the JSON body only; the HTTP status stays 400 unless the caller gives
// another.
Reply graph_error(const QString& message, int code, int status = 400) {
    return Reply::json(QJsonObject{{QStringLiteral("error"),
                                    QJsonObject{{QStringLiteral("message"), message},
                                                {QStringLiteral("type"), QStringLiteral("OAuthException")},
                                                {QStringLiteral("code"), code}}}},
                       status);
}

Reply denied(const QUrl& redirect, const QString& error) {
    return Reply::redirect(SocialPages::with_params(
        redirect,
        {{QStringLiteral("error"), error}, {QStringLiteral("error_reason"), QStringLiteral("user_denied")}},
        true));
}
} // namespace

FbPages::FbPages(const Config& config, Accounts& accounts, std::function<quint16()> port,
                 QList<SocialPages::Post>& posts)
    : _config(config), _accounts(accounts), _port(std::move(port)), _posts(posts) {}

// Paths are matched whole, the dialog with or without its last slash; an unknown path gives a null
// string.
QString FbPages::command_of(const QString& path) {
    if (path == QLatin1String("/dialog/oauth/") || path == QLatin1String("/dialog/oauth"))
        return DIALOG;
    if (path == SUCCESS_PATH)
        return LOGIN_SUCCESS;
    if (path == QLatin1String("/logout.php"))
        return LOGOUT;
    if (path == QLatin1String("/me/feed"))
        return FEED;
    return QString();
}

QUrl FbPages::redirect_of(const SocialPages::Fields& f) const {
    // The port is asked for at each call rather than kept, so the check follows the port in use at
    // that moment.
    return SocialPages::own_page(f.value(QStringLiteral("redirect_uri")), _port(), SUCCESS_PATH);
}

Reply FbPages::answer(const QString& command, bool post, const SocialPages::Fields& fields) {
    if (command == DIALOG)
        return dialog(post, fields);
    if (command == FEED)
        return feed(post, fields);
    if (command == LOGOUT) {
        // The result of giving up the token isn't looked at: the same page follows in every case.
        _accounts.revoke_social_token(QStringLiteral("fb"), fields.value(QStringLiteral("access_token")));
        return SocialPages::page(QStringLiteral("Facebook"),
                                 QStringLiteral("<p id=\"logged_out\">Вы вышли.</p>"));
    }
    // LOGIN_SUCCESS ends here, as does any command not matched above.
    return SocialPages::page(QStringLiteral("Success"), QStringLiteral("<p id=\"success\">Success</p>"));
}

Reply FbPages::dialog(bool post, const SocialPages::Fields& f) {
    // Until the app ID and the redirect address have passed, errors are shown as a page, since
    // there is no accepted address to send the browser to. Later refusals go out as redirects.
    if (f.value(QStringLiteral("client_id")) != _config.fb_app_id)
        return SocialPages::bad_request(QStringLiteral("Invalid app ID"));
    const QUrl redirect = redirect_of(f);
    if (redirect.isEmpty())
        return SocialPages::bad_request(QStringLiteral("redirect_uri is not allowed"));
    if (f.value(QStringLiteral("response_type")) != QLatin1String("token"))
        return denied(redirect, QStringLiteral("unsupported_response_type"));
    // The form carries the request's parameters along, because its POST comes through the same
    // checks above before the action is read.
    const SocialPages::Fields hidden{{QStringLiteral("client_id"), _config.fb_app_id},
                                     {QStringLiteral("redirect_uri"), redirect.toString()},
                                     {QStringLiteral("response_type"), QStringLiteral("token")},
                                     {QStringLiteral("scope"), f.value(QStringLiteral("scope"))}};
    // The scope comes from the request, so it is escaped before it enters the markup. The login
    // typed last is handed to the form again, next to the error.
    const auto login_page = [&](const QString& error) {
        return SocialPages::page(QStringLiteral("Facebook"),
                                 QStringLiteral("<h3>Вход в Facebook</h3><p>Разрешения: %1</p>")
                                         .arg(f.value(QStringLiteral("scope")).toHtmlEscaped()) +
                                     SocialPages::form(QStringLiteral("/dialog/oauth/"), hidden, true,
                                                       QStringLiteral("Войти"), QStringLiteral("Отмена"),
                                                       error, f.value(QStringLiteral("login"))));
    };
    if (!post)
        return login_page(QString());
    // Anything but "allow" counts as a refusal, a missing action included.
    if (f.value(QStringLiteral("action")) != QLatin1String("allow"))
        return denied(redirect, QStringLiteral("access_denied"));
    const UserConfig* user = _config.user(f.value(QStringLiteral("login")));
    // An unknown login and a wrong password get the same text, so the page doesn't tell which was
    // wrong. The null test must come first, as the password is read through user.
    if (!user || !Accounts::same_secret(f.value(QStringLiteral("password")), user->password))
        return login_page(QStringLiteral("Неверный логин или пароль."));
    const QString token = _accounts.grant_social_token(QStringLiteral("fb"), user->login);
    return Reply::redirect(SocialPages::with_params(
        redirect,
        {{QStringLiteral("access_token"), token}, {QStringLiteral("expires_in"), QStringLiteral("0")}},
        true));
}

Reply FbPages::feed(bool post, const SocialPages::Fields& f) {
    if (!post)
        return graph_error(QStringLiteral("Unsupported get request."), 100);
    const UserConfig* user =
        _accounts.social_user(QStringLiteral("fb"), QString(), f.value(QStringLiteral("access_token")));
    if (!user)
        return graph_error(QStringLiteral("Invalid OAuth access token."), 190);
    _posts.append({QStringLiteral("fb"), user->login, f.value(QStringLiteral("message")),
                   f.value(QStringLiteral("link"))});
    // The number is the list's size after the append, counting every post in it and not just this
    // user's: with two posts already there, the login "anna" gets "anna_3".
    return Reply::json(
        QJsonObject{{QStringLiteral("id"), QStringLiteral("%1_%2").arg(user->login).arg(_posts.size())}});
}

Reply FbPages::failure(const QString& command, int code, const QString& message,
                       const SocialPages::Fields& f) {
    // Logout and the success page have no refusal of their own, so any code gives them the server
    // error: 190 does so for LOGOUT, but for FEED it becomes a Graph error.
    if (code == 500 || (command != DIALOG && command != FEED))
        return SocialPages::server_error();
    if (command == DIALOG) {
        // Even an ordered denial redirects only to an address that passes the check.
        const QUrl redirect = redirect_of(f);
        if (redirect.isEmpty())
            return SocialPages::bad_request(QStringLiteral("redirect_uri is not allowed"));
        // The dialog has no place for the code; the message itself becomes the error parameter.
        return denied(redirect, message.isEmpty() ? QStringLiteral("access_denied") : message);
    }
    return graph_error(message.isEmpty() ? QStringLiteral("An unknown error has occurred.") : message, code);
}

} // namespace devsite
