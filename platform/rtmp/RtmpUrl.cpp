/*
 * Checks an address and splits it into host, port and application string. parse() keeps path and
 * query together in app; application() and instance() cut that string anew on each call.
 */
#include "RtmpUrl.h"

#include <QUrl>

namespace platform::rtmp {

QString RtmpUrl::application() const {
    const QString path = app.section(QLatin1Char('?'), 0, 0);
    return path.section(QLatin1Char('/'), 0, 0);
}

// For live/room/a?x=1 this gives room/a; without a slash after the application it is empty.
QString RtmpUrl::instance() const {
    const QString path = app.section(QLatin1Char('?'), 0, 0);
    return path.section(QLatin1Char('/'), 1);
}

bool RtmpUrl::parse(const QString& text, RtmpUrl& out, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return fail(QStringLiteral("not an address: ") + text);
    if (url.scheme().compare(QLatin1String("rtmp"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("not an rtmp address: ") + text);
    if (url.host().isEmpty())
        return fail(QStringLiteral("no host in ") + text);
    // DEFAULT_PORT stands in only when the address names no port; an explicit 0 is refused below.
    const int port = url.port(DEFAULT_PORT);
    if (port <= 0 || port > 65535)
        return fail(QStringLiteral("bad port in ") + text);
    QString app = url.path(QUrl::FullyEncoded);
    while (app.startsWith(QLatin1Char('/')))
        app.remove(0, 1);
    if (url.hasQuery())
        app += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    if (app.isEmpty() || app.startsWith(QLatin1Char('?')))
        return fail(QStringLiteral("no application in ") + text);
    // Written only after every check has passed, so a failed parse leaves out as it was.
    out.host = url.host();
    out.port = static_cast<std::uint16_t>(port);
    out.app = app;
    out.tc_url = text.trimmed();
    return true;
}

} // namespace platform::rtmp
