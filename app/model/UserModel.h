#pragma once

#include <QString>
#include <optional>

namespace app {

// Who is logged in, and the remembered site user.
class UserModel {
public:
    // Loads the remembered user from the store.
    UserModel();

    std::optional<QString> current_user;
    std::optional<QString> current_pass;
    bool is_soc = false;  // logged in through VK or Facebook
    std::optional<QString> current_ticket;  // the viewing ticket of the user's broadcast

    void load();
    // Remembers the site user; a VK or Facebook user is never remembered.
    void save();
};

} // namespace app
