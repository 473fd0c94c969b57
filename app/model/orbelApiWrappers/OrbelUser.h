#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace app {

// The user of a login reply, or of a broadcast object: its "user" member and
// its "authTicket". Without a "user" object every field is empty.
class OrbelUser {
public:
    explicit OrbelUser(const std::optional<QJsonObject>& source);

    bool is_guest() const { return _is_guest; }
    const std::optional<QString>& avatar() const { return _avatar; }
    const std::optional<QString>& nick() const { return _nick; }
    const std::optional<QString>& login() const { return _login; }
    const std::optional<QString>& ticket() const { return _ticket; }

private:
    bool _is_guest = false;
    std::optional<QString> _avatar;
    std::optional<QString> _nick;
    std::optional<QString> _login;
    std::optional<QString> _ticket;
};

} // namespace app
