#pragma once

#include <QString>
#include <optional>

namespace platform {

// The platform's protected credential storage (the Secret Service on Linux,
// the Android keystore), for secrets only. There is no plain-text fallback:
// without a backend writes fail and reads give none.
//
// The backend answers asynchronously; the calls here wait for it on a thread
// of the store's, so that no other event of the application runs meanwhile.
class CredentialStore {
public:
    static constexpr int TIMEOUT_MS = 5000;

    explicit CredentialStore(const QString& service);
    ~CredentialStore();

    std::optional<QString> read(const QString& key, QString* error = nullptr);
    bool write(const QString& key, const QString& value, QString* error = nullptr);
    bool remove(const QString& key, QString* error = nullptr);

private:
    QString _service;
};

} // namespace platform
