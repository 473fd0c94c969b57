#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSslError>
#include <QStringList>

class QNetworkReply;
class QSslCertificate;

namespace platform {

// Certificates trusted beyond the system's, named by their SHA-256
// fingerprint. Only a local run or a test names any (the stand-in site makes
// its certificate at start); with none named, TLS is the system's alone.
//
// A named certificate is taken in place of a chain the system does not know,
// never in place of a wrong host name, an expired certificate or any other fault.
class ExtraTrust {
public:
    static constexpr int MAX_FINGERPRINTS = 64;

    // Hexadecimal, in either case, with or without ':' between the bytes;
    // anything else is left out.
    static void set_fingerprints(const QStringList& fingerprints);
    static const QSet<QByteArray>& fingerprints(); // lowercase hexadecimal
    static QByteArray fingerprint(const QSslCertificate& certificate);

    // Whether these errors of a handshake are all forgiven by a named certificate.
    static bool forgives(const QList<QSslError>& errors);
    // Lets the reply through such errors, and no others.
    static void watch(QNetworkReply* reply);
};

} // namespace platform
