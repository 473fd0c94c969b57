/*
 * Builds a key and a self-signed certificate with OpenSSL, then hands them to Qt as PEM text held
 * in memory. The certificate is filled in first and signed last, since the signature covers the
 * fields before it. A failed step that is checked leaves through one helper, which words the error
 * and returns an empty optional. The finished pair then serves for the server's TLS settings and
 * for the fingerprint.
 */
#include "TlsIdentity.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace devsite {

namespace {
constexpr long VALID_SECONDS = 7L * 24 * 3600;

template <class T, void (*F)(T*)> struct Free {
    void operator()(T* p) const { F(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Free<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;
using Ext = std::unique_ptr<X509_EXTENSION, Free<X509_EXTENSION, X509_EXTENSION_free>>;

QByteArray bio_bytes(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied out before the BIO is
    // freed.
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

bool add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate stands as both issuer and subject, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so ext still owns its extension and frees it; -1 appends at the
    // end.
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

std::optional<TlsIdentity> failed(QString* error, const char* why) {
    if (error)
        *error = QStringLiteral("cannot make the TLS certificate: %1").arg(QLatin1String(why));
    return std::nullopt;
}
} // namespace

std::optional<TlsIdentity> TlsIdentity::make(QString* error) {
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        return failed(error, "no key");
    Cert cert(X509_new());
    if (!cert)
        return failed(error, "no certificate");
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    for (unsigned char& b : serial)
        b = static_cast<unsigned char>(QRandomGenerator::system()->bounded(256));
    serial[0] &= 0x7f; // a positive number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour back lets a client whose clock is slightly slow accept the certificate; the
    // whole span is 7 days and 1 hour.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), VALID_SECONDS);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("orbel-devsite"), -1, -1, 0);
    // An issuer equal to the subject marks the certificate as self-signed.
    X509_set_issuer_name(cert.get(), name);
    if (!add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
        !add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !add_extension(cert.get(), NID_ext_key_usage, "serverAuth"))
        return failed(error, "no extensions");
    // X509_sign returns the signature's size, so 0 is the failure; a field changed after this
    // would break the signature.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return failed(error, "not signed");

    Bio cert_pem(BIO_new(BIO_s_mem()));
    Bio key_pem(BIO_new(BIO_s_mem()));
    if (!cert_pem || !key_pem || PEM_write_bio_X509(cert_pem.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return failed(error, "not written");
    TlsIdentity identity{QSslCertificate(bio_bytes(cert_pem.get()), QSsl::Pem),
                         QSslKey(bio_bytes(key_pem.get()), QSsl::Ec, QSsl::Pem)};
    // Qt reports PEM it cannot parse as a null object, not as an error.
    if (identity.certificate.isNull() || identity.key.isNull())
        return failed(error, "not read back");
    return identity;
}

QSslConfiguration TlsIdentity::server_configuration() const {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(certificate);
    c.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    return c;
}

QByteArray TlsIdentity::fingerprint() const {
    return certificate.digest(QCryptographicHash::Sha256).toHex();
}

} // namespace devsite
