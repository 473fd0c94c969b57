#pragma once

#include "platform/EventDispatcher.h"
#include "platform/fb/WebPage.h"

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
// ERROR. The same reports go out as WebPage's signals, for a client that
// drives a login through the view. All on the event thread.
class WebView : public WebPage, public EventDispatcher {
    Q_OBJECT
public:
    // What the engine needs before the application object exists; the engine
    // itself is loaded with the first view.
    static void prepare();

    explicit WebView(QObject* parent = nullptr);
    ~WebView() override;

    // The item, none once disposed.
    QQuickItem* item() const { return _item; }

    // Puts the item on a parent item (a scene) or takes it off.
    void attach(QQuickItem* parent);
    void detach();
    bool attached() const { return _item && _item->parentItem(); }

    void load_url(const QUrl& url) { load(url); }
    void load(const QUrl& url) override;
    void stop() override;
    // The current address, empty before the first load.
    QUrl location() const override;

    // The item's rectangle in its parent's coordinates.
    void set_viewport(const QRectF& rect);
    QRectF viewport() const;
    void assign_focus();

    // Stops the engine and drops the item; the object says nothing more.
    void dispose();

private slots:
    void on_load(int status, const QUrl& url, const QString& error_text);
    void on_url_changed();

private:
    void watch_engine();
    void report(const QString& type, const QUrl& url, const QString& error_text,
                void (WebPage::*signal)(const QUrl&));

    QPointer<QQuickItem> _item;
    QPointer<QObject> _engine_view;
};

} // namespace platform
