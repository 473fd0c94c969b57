#pragma once

#include "platform/EventDispatcher.h"

#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QUrl>

namespace platform {

// The embedded web view: Qt WebView's WebView item (QtWebEngine behind it on
// desktop, the system's web view on Android), made only while a browser
// screen shows because the engine is heavy. Its loads are reported as
// WebViewEvent: LOCATION_CHANGING when a navigation starts (a redirect starts
// none of its own), LOCATION_CHANGE when the address changes, then COMPLETE or
// ERROR. All on the event thread.
class WebView : public QObject, public EventDispatcher {
    Q_OBJECT
public:
    explicit WebView(QObject* parent = nullptr);
    ~WebView() override;

    // The item, none once disposed.
    QQuickItem* item() const { return _item; }

    // Puts the item on a parent item (a scene) or takes it off.
    void attach(QQuickItem* parent);
    void detach();
    bool attached() const { return _item && _item->parentItem(); }

    void load_url(const QUrl& url);
    void stop();
    // The current address, empty before the first load.
    QUrl location() const;

    // The item's rectangle in its parent's coordinates.
    void set_viewport(const QRectF& rect);
    QRectF viewport() const;
    void assign_focus();

    // Stops the engine and drops the item; the object says nothing more.
    void dispose();

    // Extra certificates the web view trusts for TLS, by the SHA-256 digest
    // of their DER form (lowercase hex). Only these are accepted over a
    // certificate error; everything else the engine refuses as it would.
    static void set_trusted_certificates(const QByteArrayList& sha256_hex);
    static const QByteArrayList& trusted_certificates();

private slots:
    void on_load(int status, const QUrl& url, const QString& error_text);
    void on_url_changed();

private:
    void watch_engine();
    void report(const QString& type, const QUrl& url, const QString& error_text = {});

    QPointer<QQuickItem> _item;
    QPointer<QObject> _engine_view;
};

} // namespace platform
