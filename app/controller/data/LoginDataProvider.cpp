/*
 * Copies the remembered login and password between LocalStore and memory, with a state that tells
 * whether the copy is loaded, edited or cleared. Setters change only memory; save() writes both
 * values back, and only full success returns the state to actual.
 */
#include "LoginDataProvider.h"

#include "model/LocalStore.h"

#include <QStringList>
#include <QVariantMap>

namespace app {

kit::DeferredPtr LoginDataProvider::resolved_with_self() {
    auto deferred = std::make_shared<kit::DeferredObject>();
    // The result carries a plain pointer to this provider, so whoever keeps it must not outlive
    // the provider.
    deferred->resolve(QVariant::fromValue(this), QVariant());
    return deferred;
}

kit::DeferredPtr LoginDataProvider::init() {
    _login = LocalStore::current_user();
    _pass = LocalStore::current_pass();
    _state = DataProviderState::ACTUAL;
    return resolved_with_self();
}

kit::DeferredPtr LoginDataProvider::save() {
    // Both are tried: a password the credential store refuses still leaves the login remembered.
    QStringList failed;
    if (!LocalStore::set_current_user(_login))
        failed.append(LocalStore::CURRENT_USER);
    if (!LocalStore::set_current_pass(_pass))
        failed.append(LocalStore::CURRENT_PASS);
    if (!failed.isEmpty()) {
        // Unsaved, the edit stands.
        auto deferred = std::make_shared<kit::DeferredObject>();
        // The value stays invalid and the second argument carries the error, naming the refused
        // keys joined by a comma when both fail.
        deferred->resolve(
            QVariant(), QVariantMap{{QStringLiteral("error"), QStringLiteral("the store did not keep %1")
                                                                  .arg(failed.join(QStringLiteral(", ")))}});
        return deferred;
    }
    _state = DataProviderState::ACTUAL;
    return resolved_with_self();
}

bool LoginDataProvider::edit() {
    // An operation under way is the only thing that refuses an edit.
    if (_state == DataProviderState::WAITING)
        return false;
    _state = DataProviderState::IN_EDIT;
    return true;
}

// Forgets the copy in memory only; the store keeps its pair, and init() brings it back.
void LoginDataProvider::clean() {
    _login.reset();
    _pass.reset();
    _state = DataProviderState::CLEAN;
}

void LoginDataProvider::set_login(const std::optional<QString>& login) {
    _login = login;
    _state = DataProviderState::IN_EDIT;
}

void LoginDataProvider::set_pass(const std::optional<QString>& pass) {
    _pass = pass;
    _state = DataProviderState::IN_EDIT;
}

} // namespace app
