/*
 * Routes every read and write to one of two stores: the password key to the credential store, all
 * other keys to the plain store. The typed getters and setters only convert between optional text
 * or a boolean and JSON, then go through read() and write(), so the choice of store is made in
 * those two places alone. Each store is opened by its first use and stays open until
 * reset_for_tests().
 */
#include "LocalStore.h"

#include "platform/store/CredentialStore.h"
#include "platform/store/PlainStore.h"

#include <QDebug>
#include <memory>

namespace app {

namespace {
// Hands out the holder itself, not the store, so that plain() can fill it and reset_for_tests()
// can empty it.
std::unique_ptr<platform::PlainStore>& plain_store() {
    static std::unique_ptr<platform::PlainStore> store;
    return store;
}
std::unique_ptr<platform::CredentialStore>& credential_store() {
    static std::unique_ptr<platform::CredentialStore> store;
    return store;
}
platform::PlainStore& plain() {
    if (!plain_store())
        plain_store() = std::make_unique<platform::PlainStore>(LocalStore::NAME);
    return *plain_store();
}
platform::CredentialStore& credentials() {
    if (!credential_store())
        credential_store() = std::make_unique<platform::CredentialStore>(LocalStore::NAME);
    return *credential_store();
}

// A value of another JSON type counts as none: a number stored under a text key is not turned into
// text.
std::optional<QString> text_of(const std::optional<QJsonValue>& value) {
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}
std::optional<QJsonValue> json_of(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    return QJsonValue(*text);
}
} // namespace

std::optional<QJsonValue> LocalStore::read(const QString& key) {
    if (key == CURRENT_PASS) {
        QString error;
        const std::optional<QString> secret = credentials().read(key, &error);
        // No entry, or no usable backend: nothing is remembered.
        if (!secret)
            return std::nullopt;
        return QJsonValue(*secret);
    }
    return plain().read(key);
}

bool LocalStore::write(const QString& key, const std::optional<QJsonValue>& value) {
    bool ok = false;
    // A value that is not text removes the entry, as none does. Removal also succeeds when
    // remove() fails but a read then finds nothing, so clearing a password that was never stored
    // gives true.
    if (key == CURRENT_PASS) {
        // Only ever the credential store: a failure there does not fall back to the plain file.
        ok = value && value->isString() ? credentials().write(key, value->toString())
                                        : credentials().remove(key) || !credentials().read(key);
    } else {
        ok = value ? plain().write(key, *value) : plain().remove(key);
    }
    if (!ok)
        qDebug().noquote() << QStringLiteral("LocalStore::write() can't write object '") + key + QLatin1Char('\'');
    return ok;
}

std::optional<QString> LocalStore::current_user() {
    return text_of(read(CURRENT_USER));
}
bool LocalStore::set_current_user(const std::optional<QString>& login) {
    return write(CURRENT_USER, json_of(login));
}
std::optional<QString> LocalStore::current_pass() {
    return text_of(read(CURRENT_PASS));
}
bool LocalStore::set_current_pass(const std::optional<QString>& password) {
    return write(CURRENT_PASS, json_of(password));
}
std::optional<QString> LocalStore::current_camera() {
    return text_of(read(CURRENT_CAMERA));
}
void LocalStore::set_current_camera(const std::optional<QString>& name) {
    write(CURRENT_CAMERA, json_of(name));
}
bool LocalStore::mute() {
    const std::optional<QJsonValue> value = read(MUTE);
    // Missing or not a boolean means not muted.
    return value && value->isBool() && value->toBool();
}
void LocalStore::set_mute(bool mute) {
    write(MUTE, QJsonValue(mute));
}

void LocalStore::reset_for_tests() {
    plain_store().reset();
    credential_store().reset();
}

} // namespace app
