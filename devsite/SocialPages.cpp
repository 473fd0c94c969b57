/*
 * Shared pieces for the social networks' pages: checking a redirect address, adding parameters to
 * it, and building the consent form and error replies. own_page() yields an address without query
 * or fragment, which is what with_params() needs to append its own. form() returns a fragment of
 * HTML that page() can wrap into a whole document.
 */
#include "SocialPages.h"

#include <QUrlQuery>

namespace devsite {

QUrl SocialPages::own_page(const QString& address, quint16 port, const QString& path) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QUrl();
    if ((url.host() != QLatin1String("127.0.0.1") && url.host() != QLatin1String("localhost")) ||
        url.port() != int(port) || url.path() != path || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

// Names and values are encoded, so a '&' inside a value cannot split it: a = "1 2" and b = "x&y"
// in the fragment give "#a=1%202&b=x%26y".
QByteArray SocialPages::with_params(const QUrl& page, const QList<QPair<QString, QString>>& params,
                                    bool in_fragment) {
    QByteArray text;
    for (const auto& [name, value] : params) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return page.toEncoded() + (in_fragment ? '#' : '?') + text;
}

// The title is escaped here but body_html goes in as it is, so callers must escape any text they
// put into it. Both are filled in by one arg() call, so a "%2" inside the title is not taken for a
// placeholder.
Reply SocialPages::page(const QString& title, const QString& body_html, int status) {
    const QString html =
        QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>%1</title><style>body{font-family:sans-serif;margin:16px}"
                       "input,button{box-sizing:border-box;font-family:inherit;font-size:18px;margin:6px "
                       "0;padding:8px;width:100%}"
                       ".error{color:#b00}</style></head><body>%2</body></html>\n")
            .arg(title.toHtmlEscaped(), body_html);
    return Reply::html(html, status);
}

QString SocialPages::form(const QString& action, const Fields& hidden, bool credentials, const QString& allow,
                          const QString& deny, const QString& error, const QString& login) {
    QString html =
        QStringLiteral("<form id=\"consent\" method=\"post\" action=\"%1\">").arg(action.toHtmlEscaped());
    if (!error.isEmpty())
        html += QStringLiteral("<p class=\"error\" id=\"error\">%1</p>").arg(error.toHtmlEscaped());
    // The hidden fields come back with the post, so the next request carries the same parameters
    // again.
    for (auto it = hidden.begin(); it != hidden.end(); ++it)
        html += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                    .arg(it.key().toHtmlEscaped(), it.value().toHtmlEscaped());
    // The login typed before can be filled in again; the password field always starts empty.
    if (credentials)
        html +=
            QStringLiteral(
                "<input id=\"login\" name=\"login\" placeholder=\"Логин\" autocomplete=\"off\" value=\"%1\">"
                "<input id=\"password\" name=\"password\" type=\"password\" placeholder=\"Пароль\">")
                .arg(login.toHtmlEscaped());
    // A browser submits only the pressed button, so action arrives as "allow" or "deny". Allow
    // stands first, which makes it the default when Enter is pressed in a field.
    html += QStringLiteral(
                "<button id=\"allow\" type=\"submit\" name=\"action\" value=\"allow\">%1</button>"
                "<button id=\"deny\" type=\"submit\" name=\"action\" value=\"deny\">%2</button></form>")
                .arg(allow.toHtmlEscaped(), deny.toHtmlEscaped());
    return html;
}

Reply SocialPages::bad_request(const QString& why) {
    return page(QStringLiteral("Ошибка"),
                QStringLiteral("<p class=\"error\">%1</p>").arg(why.toHtmlEscaped()), 400);
}

Reply SocialPages::server_error() {
    Reply reply;
    reply.status = 500;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = "Internal Server Error\n";
    return reply;
}

} // namespace devsite
