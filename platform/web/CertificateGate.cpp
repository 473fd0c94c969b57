/*
 * Answers the web engine's certificate errors with a test the caller supplies.
 * orbel_webgate_attach checks the view, makes a gate as its child and connects the signal;
 * on_error then accepts or rejects each error until the view goes and takes the gate with it.
 */
#include "CertificateGate.h"

#include <QWebEngineCertificateError>

namespace platform {

CertificateGate::CertificateGate(QObject* engine_view, Trusted trusted) : QObject(engine_view), _trusted(trusted) {}

void CertificateGate::on_error(const QWebEngineCertificateError& error) {
    auto& e = const_cast<QWebEngineCertificateError&>(error);
    const QList<QSslCertificate> chain = e.certificateChain();
    // The emptiness check must come before first().
    if (e.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && !chain.isEmpty() &&
        _trusted(chain.first())) {
        e.acceptCertificate();
        return;
    }
    e.rejectCertificate();
}

} // namespace platform

// Hooks a gate to the engine's own view; false when the object is not one.
extern "C" Q_DECL_EXPORT bool orbel_webgate_attach(QObject* engine_view, platform::CertificateGate::Trusted trusted) {
    if (!engine_view || !trusted ||
        engine_view->metaObject()->indexOfSignal("certificateError(QWebEngineCertificateError)") < 0)
        return false;
    auto* gate = new platform::CertificateGate(engine_view, trusted);
    // A direct connection gives the verdict before the emit returns.
    return QObject::connect(engine_view, SIGNAL(certificateError(QWebEngineCertificateError)), gate,
                            SLOT(on_error(QWebEngineCertificateError)), Qt::DirectConnection);
}
