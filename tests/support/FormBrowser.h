#pragma once

#include "platform/fb/WebPage.h"
#include "platform/net/FormData.h"
#include "platform/net/HttpLoad.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <memory>

// A web page without a web engine, for tests of the clients against the
// stand-in pages: it follows redirects one hop at a time, telling each
// location as a web view does, and submits the page's form. A page that
// answers with any HTTP status is loaded; only a transport failure is an error.
class FormBrowser : public platform::WebPage {
public:
    static constexpr int MAX_HOPS = 10;

    QStringList locations; // every location reached, in order
    QByteArray body;       // of the page shown
    int status = 0;
    int loads_completed = 0;
    int errors = 0;

    void load(const QUrl& url) override { go(url, "GET", QByteArray(), 0); }
    void stop() override { _load.reset(); }
    QUrl location() const override { return _location; }

    // Posts the page's form with its hidden fields and these over them.
    void submit(const QList<QPair<QString, QString>>& fields) {
        static const QRegularExpression action(QStringLiteral("<form[^>]*action=\"([^\"]*)\""));
        static const QRegularExpression hidden(
            QStringLiteral("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\">"));
        const QString html = QString::fromUtf8(body);
        QList<QPair<QString, QString>> all;
        QHash<QString, bool> given;
        for (const auto& f : fields)
            given.insert(f.first, true);
        for (auto it = hidden.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            if (!given.contains(unescape(m.captured(1))))
                all.append({unescape(m.captured(1)), unescape(m.captured(2))});
        }
        all += fields;
        const QString target = unescape(action.match(html).captured(1));
        go(_location.resolved(QUrl(target)), "POST", platform::FormData::encode(all), 0);
    }

    bool busy() const { return _load && _load->running(); }

private:
    // What QString::toHtmlEscaped() put in the pages.
    static QString unescape(QString html) {
        return html.replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
    }

    void go(const QUrl& url, const QByteArray& method, const QByteArray& form, int hops) {
        emit location_changing(url);
        _location = url;
        locations.append(url.toString());
        emit location_changed(url);
        platform::HttpRequest request;
        request.url = url;
        request.method = method;
        request.body = form;
        request.follow_redirects = false;
        _load = std::make_unique<platform::HttpLoad>();
        platform::HttpLoad* load = _load.get();
        const auto answered = [this, load, url, hops] {
            status = load->status();
            if (status / 100 == 3 && !load->location().isEmpty() && hops < MAX_HOPS) {
                const QUrl next = url.resolved(QUrl::fromEncoded(load->location()));
                QMetaObject::invokeMethod(
                    this, [this, next, hops] { go(next, "GET", QByteArray(), hops + 1); },
                    Qt::QueuedConnection);
                return;
            }
            body = load->body();
            ++loads_completed;
            emit load_complete(url);
        };
        connect(load, &platform::HttpLoad::complete, this, answered);
        connect(load, &platform::HttpLoad::io_error, this, [this, load, url, answered] {
            if (load->status() != 0) {
                answered();
                return;
            }
            ++errors;
            emit load_error(url);
        });
        if (!load->start(request)) {
            ++errors;
            emit load_error(url);
        }
    }

    QUrl _location;
    std::unique_ptr<platform::HttpLoad> _load;
};
