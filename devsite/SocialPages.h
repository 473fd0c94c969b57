#pragma once

#include "Reply.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace devsite {

// What the stand-in networks' pages share: the fields of a call (the query and
// the form body, the form winning), the check that a redirect goes to one of
// the site's own pages, and the HTML of a page with a login or consent form.
class SocialPages {
public:
    using Fields = QHash<QString, QString>;
    static constexpr qsizetype MAX_PENDING = 1000;

    // A post on a wall or a feed, as the network received it (decoded).
    struct Post {
        QString network; // "vk" or "fb"
        QString login;   // the member the token stood for
        QString message;
        QString link;
    };

    // The address, when it is exactly http(s)://127.0.0.1:PORT or
    // localhost:PORT followed by path, with nothing after; else empty. Nothing
    // but such an address is ever redirected to, so the pages are no open redirect.
    static QUrl own_page(const QString& address, quint16 port, const QString& path);
    // The redirect address with the parameters after "?" or after "#".
    static QByteArray with_params(const QUrl& page, const QList<QPair<QString, QString>>& params,
                                  bool in_fragment);

    // A small page for a phone, its title and the body's HTML.
    static Reply page(const QString& title, const QString& body_html, int status = 200);
    // A form posted to action, with hidden fields, optional login and password
    // inputs (the login filled in again after an error), an allow and a deny
    // button, and an error line when there is one.
    static QString form(const QString& action, const Fields& hidden, bool credentials, const QString& allow,
                        const QString& deny, const QString& error = QString(),
                        const QString& login = QString());
    static Reply bad_request(const QString& why);
    static Reply server_error(); // HTTP 500 in plain text
};

} // namespace devsite
