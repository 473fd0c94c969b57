#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

namespace entitylib {

// One error of the site's API as the library reports it. Travels in deferred
// results as std::shared_ptr<OrbelError>.
class OrbelError {
public:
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

    static const QString def_mess;
    // The outcome of every request that got no usable reply: code -1. Its text
    // begins with a Latin "Ce", unlike the all-Cyrillic text of 1048 and 5002.
    static const std::shared_ptr<OrbelError> TIMEOUT;

    OrbelError(int code, QString message);

    int code() const { return _code; }
    const QString& message() const { return _message; }

    // The user's text for a code; a code without an entry (-1 and 0 among
    // them) gives def_mess.
    static QString get_error_message(int code);

    // The value a request resolves with; registers the type on first use so
    // that the pipeline counts a null pointer absent and logs the error as
    // {"code":..,"message":..}.
    static QVariant to_variant(std::shared_ptr<OrbelError> error);

private:
    int _code = 0;
    QString _message;
};

using OrbelErrorPtr = std::shared_ptr<OrbelError>;

} // namespace entitylib

Q_DECLARE_METATYPE(entitylib::OrbelErrorPtr)
