#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <optional>

namespace devsite {

// The stand-in site's own TLS certificate, made afresh at every start: a P-256
// key and a self-signed certificate for 127.0.0.1 and localhost, valid for a
// few days. No system trusts it; a local run names its fingerprint in the
// application's settings.
struct TlsIdentity {
    QSslCertificate certificate;
    QSslKey key;

    static std::optional<TlsIdentity> make(QString* error = nullptr);

    QSslConfiguration server_configuration() const;
    QByteArray fingerprint() const; // SHA-256 of the certificate, lowercase hexadecimal
};

} // namespace devsite
