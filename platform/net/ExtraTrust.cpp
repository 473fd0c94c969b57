/*
 * Lets a network reply go on past certificate errors when the certificate's SHA-256 is in one
 * process-wide set. The set must be filled before a reply is watched, since nothing is connected
 * while it is empty. When errors arrive, they are judged against the set as it stands then.
 */
#include "ExtraTrust.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>

namespace platform {

namespace {
QSet<QByteArray>& named() {
    static QSet<QByteArray> set;
    return set;
}

// What a self-made certificate that the system has never seen brings about.
bool about_the_issuer(QSslError::SslError error) {
    switch (error) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
        return true;
    default:
        return false;
    }
}
} // namespace

void ExtraTrust::set_fingerprints(const QStringList& fingerprints) {
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    named().clear();
    for (const QString& f : fingerprints) {
        // Counts distinct fingerprints kept, so malformed entries and repeats do not use up the
        // limit.
        if (named().size() >= MAX_FINGERPRINTS)
            break;
        // Brings the text to the form toHex() gives, as the lookup compares bytes: "AB:CD" becomes
        // "abcd".
        const QString plain = f.toLower().remove(QLatin1Char(':'));
        if (hex64.match(plain).hasMatch())
            named().insert(plain.toLatin1());
    }
}

const QSet<QByteArray>& ExtraTrust::fingerprints() {
    return named();
}

QByteArray ExtraTrust::fingerprint(const QSslCertificate& certificate) {
    return certificate.digest(QCryptographicHash::Sha256).toHex();
}

bool ExtraTrust::forgives(const QList<QSslError>& errors) {
    if (named().isEmpty() || errors.isEmpty())
        return false;
    // One error of another kind, such as a host name mismatch, refuses the whole list even if the
    // certificate is named.
    for (const QSslError& e : errors) {
        if (!about_the_issuer(e.error()) || !named().contains(fingerprint(e.certificate())))
            return false;
    }
    return true;
}

void ExtraTrust::watch(QNetworkReply* reply) {
    if (named().isEmpty())
        return;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
        // Passing the list limits the pardon to the errors just checked; without arguments,
        // ignoreSslErrors() would cover all.
        if (forgives(errors))
            reply->ignoreSslErrors(errors);
    });
}

} // namespace platform
