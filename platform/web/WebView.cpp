#include "WebView.h"

#include "WebViewEvent.h"
#include "platform/Drawing.h"
#include "platform/IllegalOperationError.h"
#include "platform/net/ExtraTrust.h"

#include <QQmlComponent>
#include <QQmlEngine>

#ifdef ORBEL_WEBENGINE
#include <QWebEngineCertificateError>
#endif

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

#ifdef ORBEL_WEBENGINE
// Receives the engine's certificate errors, which QtWebView does not pass on.
class CertificateGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void on_error(const QWebEngineCertificateError& error) {
        auto& e = const_cast<QWebEngineCertificateError&>(error);
        // As for the HTTP client: a named certificate stands in for an issuer
        // the system does not know, never for a wrong host or a lapsed date.
        const QList<QSslCertificate> chain = e.certificateChain();
        if (e.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && !chain.isEmpty() &&
            ExtraTrust::fingerprints().contains(ExtraTrust::fingerprint(chain.first()))) {
            e.acceptCertificate();
            return;
        }
        e.rejectCertificate();
    }
};
#endif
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

void WebView::watch_engine() {
#ifdef ORBEL_WEBENGINE
    if (_engine_view || !_item)
        return;
    // The engine's own view is made with the first load, as a child item.
    for (QQuickItem* child : _item->childItems()) {
        if (child->metaObject()->indexOfSignal("certificateError(QWebEngineCertificateError)") < 0)
            continue;
        _engine_view = child;
        auto* gate = new CertificateGate(child);
        connect(child, SIGNAL(certificateError(QWebEngineCertificateError)), gate,
                SLOT(on_error(QWebEngineCertificateError)), Qt::DirectConnection);
        return;
    }
#endif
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

#include "WebView.moc"
