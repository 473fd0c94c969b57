/*
 * Moves the remembered login and password between the fields and LocalStore, where saving an empty
 * field removes its key.
 */
#include "UserModel.h"

#include "LocalStore.h"

namespace app {

UserModel::UserModel() {
    load();
}

void UserModel::load() {
    current_user = LocalStore::current_user();
    current_pass = LocalStore::current_pass();
}

void UserModel::save() {
    if (is_soc)
        return;
    LocalStore::set_current_user(current_user);
    LocalStore::set_current_pass(current_pass);
}

} // namespace app
