#pragma once

#include <QObject>
#include <QUrl>

namespace platform {

// A web view as a login through it needs it: load an address, stop, say where
// it is, and tell each location it reaches. The screen that owns the web view
// implements it over the real view and hands it to the client for one login;
// the client never keeps it past the page's life.
class WebPage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void load(const QUrl& url) = 0;
    virtual void stop() = 0;
    virtual QUrl location() const = 0;

signals:
    // A navigation begins towards url (a redirect as well).
    void location_changing(const QUrl& url);
    // The view's location is now url.
    void location_changed(const QUrl& url);
    // The page at url has loaded.
    void load_complete(const QUrl& url);
    // Loading url failed.
    void load_error(const QUrl& url);
};

} // namespace platform
