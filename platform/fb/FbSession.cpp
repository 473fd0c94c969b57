/*
 * Stores one access token per application id in the credential store. Each call opens the store
 * afresh and builds its key from the id, so load, save and forget for one id meet at the same
 * entry. An empty id is turned away before the store is touched.
 */
#include "FbSession.h"

#include "platform/Diagnostics.h"
#include "platform/store/CredentialStore.h"

namespace platform {

namespace {
QString key(const QString& app_id) {
    return QStringLiteral("session-") + app_id;
}
} // namespace

std::optional<QString> FbSession::load(const QString& app_id) {
    if (app_id.isEmpty())
        return std::nullopt;
    CredentialStore store(SERVICE);
    const std::optional<QString> token = store.read(key(app_id));
    // An empty stored token counts as no session, matching save(), which refuses to write one.
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

bool FbSession::save(const QString& app_id, const QString& access_token) {
    if (app_id.isEmpty() || access_token.isEmpty())
        return false;
    CredentialStore store(SERVICE);
    QString error;
    if (store.write(key(app_id), access_token, &error))
        return true;
    // The session lasts for this run only: never a plain copy.
    Diagnostics::write({QStringLiteral("FbSession:: not saved:"), error});
    return false;
}

void FbSession::forget(const QString& app_id) {
    if (app_id.isEmpty())
        return;
    CredentialStore store(SERVICE);
    store.remove(key(app_id));
}

} // namespace platform
