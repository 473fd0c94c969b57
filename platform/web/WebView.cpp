#include "WebView.h"

#include "CertificateGate.h"
#include "WebViewEvent.h"
#include "platform/Drawing.h"
#include "platform/IllegalOperationError.h"
#include "platform/net/ExtraTrust.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSslCertificate>

#include <unistd.h>

namespace platform {

namespace {
// The item forwards its loading reports as plain values, so that the code
// needs none of the web view's private types.
const QByteArray SOURCE = R"(
import QtQuick
import QtWebView
WebView {
    signal loadReport(int status, url location, string errorText)
    onLoadingChanged: (request) => loadReport(request.status, request.url, request.errorString)
}
)";

// Qt WebView's load statuses.
constexpr int LOAD_STARTED = 0;
constexpr int LOAD_SUCCEEDED = 2;
constexpr int LOAD_FAILED = 3;

bool trusted(const QSslCertificate& certificate) {
    return ExtraTrust::fingerprints().contains(ExtraTrust::fingerprint(certificate));
}

// The gate's module, looked for beside the application, then where the build
// put it; loaded once, with the first page, and kept.
CertificateGate::Attach gate_entry() {
    static const CertificateGate::Attach entry = [] {
        QStringList places{QCoreApplication::applicationDirPath() + QStringLiteral("/orbel-webgate")};
#ifdef ORBEL_WEBGATE_DIR
        places << QStringLiteral(ORBEL_WEBGATE_DIR "/orbel-webgate");
#endif
        places << QStringLiteral("orbel-webgate");
        for (const QString& place : places) {
            QLibrary library(place);
            if (auto attach = reinterpret_cast<CertificateGate::Attach>(library.resolve(CertificateGate::ATTACH)))
                return attach;
        }
        qWarning("web view: the certificate gate is missing; pages whose issuer the system does not know are "
                 "refused");
        return CertificateGate::Attach(nullptr);
    }();
    return entry;
}
} // namespace

WebView::WebView(QObject* parent) : WebPage(parent) {
    QQmlEngine* engine = Drawing::engine();
    QQmlComponent component(engine);
    component.setData(SOURCE, QUrl(QStringLiteral("qrc:/platform/web/WebView.qml")));
    QObject* object = component.create(engine->rootContext());
    _item = qobject_cast<QQuickItem*>(object);
    if (!_item) {
        delete object;
        throw IllegalOperationError(QStringLiteral("the web view could not be made: ") +
                                    component.errorString());
    }
    QQmlEngine::setObjectOwnership(_item, QQmlEngine::CppOwnership);
    _item->setParent(this);
    connect(_item, SIGNAL(loadReport(int, QUrl, QString)), this, SLOT(on_load(int, QUrl, QString)));
    connect(_item, SIGNAL(urlChanged()), this, SLOT(on_url_changed()));
}

WebView::~WebView() {
    dispose();
}

void WebView::attach(QQuickItem* parent) {
    if (_item)
        _item->setParentItem(parent);
}

void WebView::detach() {
    if (_item)
        _item->setParentItem(nullptr);
}

void WebView::load(const QUrl& url) {
    if (!_item)
        return;
    _item->setProperty("url", url);
    watch_engine();
}

void WebView::stop() {
    if (_item)
        QMetaObject::invokeMethod(_item, "stop");
}

QUrl WebView::location() const {
    return _item ? _item->property("url").toUrl() : QUrl();
}

void WebView::set_viewport(const QRectF& rect) {
    if (!_item)
        return;
    _item->setPosition(rect.topLeft());
    _item->setSize(rect.size());
}

QRectF WebView::viewport() const {
    return _item ? QRectF(_item->position(), _item->size()) : QRectF();
}

void WebView::assign_focus() {
    if (_item && _item->window())
        _item->forceActiveFocus(Qt::TabFocusReason);
}

void WebView::dispose() {
    if (!_item)
        return;
    QQuickItem* item = _item;
    _item = nullptr;
    disconnect(item, nullptr, this, nullptr);
    QMetaObject::invokeMethod(item, "stop");
    item->setVisible(false);
    item->setParentItem(nullptr);
    item->setParent(nullptr);
    // The engine may be inside one of its own signals.
    item->deleteLater();
}

void WebView::prepare() {
    // As root the engine's sandbox cannot start.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The engine draws through a context shared with the scene's, which only
    // an application made after this can give it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void WebView::watch_engine() {
    if (_engine_view || !_item)
        return;
    // The engine's own view is made with the first load, as a child item.
    for (QQuickItem* child : _item->childItems()) {
        if (child->metaObject()->indexOfSignal("certificateError(QWebEngineCertificateError)") < 0)
            continue;
        _engine_view = child;
        if (CertificateGate::Attach attach = gate_entry())
            attach(child, &trusted);
        return;
    }
}

void WebView::on_load(int status, const QUrl& url, const QString& error_text) {
    switch (status) {
    case LOAD_STARTED:
        report(WebViewEvent::LOCATION_CHANGING, url, {}, &WebPage::location_changing);
        return;
    case LOAD_SUCCEEDED:
        report(WebViewEvent::COMPLETE, url, {}, &WebPage::load_complete);
        return;
    case LOAD_FAILED:
        report(WebViewEvent::ERROR, url, error_text, &WebPage::load_error);
        return;
    default:
        return; // stopped by us
    }
}

void WebView::on_url_changed() {
    report(WebViewEvent::LOCATION_CHANGE, location(), {}, &WebPage::location_changed);
}

void WebView::report(const QString& type, const QUrl& url, const QString& error_text,
                     void (WebPage::*signal)(const QUrl&)) {
    QPointer<WebView> self(this);
    WebViewEvent event(type, url, error_text);
    dispatch_event_safely(event);
    // A listener may have disposed of the view: its signals end with it.
    if (self && _item)
        emit(this->*signal)(url);
}

} // namespace platform

