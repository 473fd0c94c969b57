#pragma once

#include <QObject>

class QSslCertificate;
class QWebEngineCertificateError;

namespace platform {

// Decides the web engine's certificate errors, which Qt WebView does not pass
// on: a certificate that the given test trusts stands in for an issuer the
// system does not know, never for a wrong host or a lapsed date; every other
// error is refused.
//
// It lives in a module of its own (orbel-webgate), loaded when the first page
// loads, so that a process that shows no page never maps the web engine.
class CertificateGate : public QObject {
    Q_OBJECT
public:
    using Trusted = bool (*)(const QSslCertificate& certificate);
    // The entry point that the module exports, found by this name.
    using Attach = bool (*)(QObject* engine_view, Trusted trusted);
    static constexpr const char* ATTACH = "orbel_webgate_attach";

    CertificateGate(QObject* engine_view, Trusted trusted);

public slots:
    void on_error(const QWebEngineCertificateError& error);

private:
    Trusted _trusted;
};

} // namespace platform
