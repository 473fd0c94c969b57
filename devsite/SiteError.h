/*
 * Holds the numeric codes and Russian texts of the site's errors, and the JSON object that carries
 * them. of() joins a code with its standard text, while callers with a more exact reason fill in
 * both fields themselves, as Site::handle() does for a body that is no valid call.
 */
#pragma once

#include <QJsonObject>
#include <QString>

namespace devsite {

// The error codes the site answers with, and its texts. 1000, 1001 and 1012
// are the site's own for faults of a request that the clients never make.
struct SiteError {
    static constexpr int BAD_REQUEST = 1000;
    static constexpr int UNKNOWN_METHOD = 1001;
    static constexpr int WRONG_TRUST_KEY = 1002;
    static constexpr int SESSION_EXPIRED = 1005;
    static constexpr int AUTH_USER_ERROR = 1009;
    // Has no case in text(), so of(VALIDATION) carries the general text; a message of its own has
    // to be supplied by the caller.
    static constexpr int VALIDATION = 1012;
    static constexpr int MUST_AUTH = 1025;
    static constexpr int WRONG_DEV_ID = 1030;
    static constexpr int RUBRIC_NOT_EXISTS = 1035;
    static constexpr int CANT_EDIT_OTHERS_BROADCAST = 1044;
    static constexpr int BROADCAST_NOT_EXISTS = 1045;
    static constexpr int NO_USER = 1050;
    static constexpr int SESSION_STARTED = 3000;
    static constexpr int AUTHORIZED = 3007;
    static constexpr int USER_CANT_CREATE_BROADCAST = 3009;

    // The order of the two fields matters: callers build the struct as {code, message}.
    int code = 0;
    QString message;

    static SiteError of(int code) { return {code, text(code)}; }

    // Any code without a case gets the general text, so the result is never empty.
    static QString text(int code) {
        switch (code) {
        case BAD_REQUEST:
            return QStringLiteral("Неверный формат запроса");
        case UNKNOWN_METHOD:
            return QStringLiteral("Неизвестный метод");
        case WRONG_TRUST_KEY:
            return QStringLiteral("Неверный ключ доступа");
        case SESSION_EXPIRED:
            return QStringLiteral("Сессия не найдена или истекла");
        case AUTH_USER_ERROR:
            return QStringLiteral("Неверный пароль");
        case MUST_AUTH:
            return QStringLiteral("Необходима авторизация");
        case WRONG_DEV_ID:
            return QStringLiteral("Неверный идентификатор разработчика");
        case RUBRIC_NOT_EXISTS:
            return QStringLiteral("Рубрика не существует");
        case CANT_EDIT_OTHERS_BROADCAST:
            return QStringLiteral("Нельзя редактировать чужую трансляцию");
        case BROADCAST_NOT_EXISTS:
            return QStringLiteral("Трансляция не существует");
        case NO_USER:
            return QStringLiteral("Пользователь не найден");
        case SESSION_STARTED:
            return QStringLiteral("Сессия уже открыта");
        case AUTHORIZED:
            return QStringLiteral("Пользователь уже авторизован");
        case USER_CANT_CREATE_BROADCAST:
            return QStringLiteral("Пользователь не может создавать трансляции");
        default:
            return QStringLiteral("Ошибка");
        }
    }

    // The bare object. The list endpoint sends it as it stands, while API replies go through
    // ApiCommands::error_envelope().
    QJsonObject to_json() const {
        return {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    }
};

} // namespace devsite
