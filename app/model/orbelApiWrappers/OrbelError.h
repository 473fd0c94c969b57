#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace app {

// An error object of the site's API and the texts the user is shown.
class OrbelError {
public:
    // The application's own codes.
    static constexpr int TIMEOUT = 0;
    static constexpr int BANNED = 1;
    static constexpr int DELETE = 2;
    static constexpr int NO_CAM = 3;
    static constexpr int ONE_CAM = 4;
    static constexpr int CAM_CHANGED = 5;
    static constexpr int SHORT_TITLE = 6;
    static constexpr int WRONG_TITLE = 7;
    static constexpr int LONG_DESCR = 8;
    // The API's codes.
    static constexpr int WRONG_TRUST_KEY = 1002;
    static constexpr int SESSION_EXPIRED = 1005;
    static constexpr int AUTH_USER_ERROR = 1009;
    static constexpr int MUST_AUTH = 1025;
    static constexpr int WRONG_DEV_ID = 1030;
    static constexpr int RUBRIC_NOT_EXISTS = 1035;
    static constexpr int CANT_EDIT_OTHERS_BROADCAST = 1044;
    static constexpr int BROADCAST_NOT_EXISTS = 1045;
    static constexpr int DEV_ID_NOT_ALLOWED = 1048;
    static constexpr int NO_USER = 1050;
    static constexpr int SESSION_STARTED = 3000;
    static constexpr int AUTHORIZED = 3007;
    static constexpr int USER_CANT_CREATE_BROADCAST = 3009;
    static constexpr int DISABLED_EXCEPTION = 5002;

    explicit OrbelError(const std::optional<QJsonObject>& error);

    int code() const { return _code; }
    const std::optional<QString>& message() const { return _message; }

    // The text for a code; a code without an entry gives the general text.
    static QString get_error_message(int code);

private:
    int _code = 0;
    std::optional<QString> _message;
};

} // namespace app
