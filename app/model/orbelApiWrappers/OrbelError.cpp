/*
 * Turns error codes into the Russian texts shown to the user and reads the code and message out of
 * an error object. The two halves are independent: the constructor keeps the message it was given,
 * while get_error_message() looks only at the code. A caller therefore passes the code on to get a
 * text for the user.
 */
#include "OrbelError.h"

#include "platform/Json.h"
#include "Settings.h"

#include <QHash>

namespace app {

namespace {
// Both texts serve several codes, and this one also answers for codes missing from the table, so
// changing it changes all of those cases.
const QString DEF_MESS = QStringLiteral("Что-то сломалось. Попробуйте зайти позже.");
const QString UNAVAILABLE = QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже.");

// Built by the first lookup, not at program start. Two texts include Settings::server() as it is
// at that moment, so a later change of the server does not show in them.
const QHash<int, QString>& table() {
    static const QHash<int, QString> messages{
        {OrbelError::TIMEOUT, UNAVAILABLE},
        {OrbelError::BANNED, QStringLiteral("Трансляция запрещена модератором.")},
        {OrbelError::DELETE, QStringLiteral("Трансляция удалена.")},
        {OrbelError::NO_CAM, QStringLiteral("Камера недоступна. Трансляция невозможна.")},
        {OrbelError::ONE_CAM, QStringLiteral("Доступна только одна камера.")},
        {OrbelError::CAM_CHANGED, QStringLiteral("Камера вещания изменена.")},
        {OrbelError::SHORT_TITLE, QStringLiteral("В названии не может быть меньше двух символов.")},
        {OrbelError::WRONG_TITLE, QStringLiteral("В названии присутствуют недопустимые символы.")},
        {OrbelError::LONG_DESCR, QStringLiteral("Обращение может быть не больше 300 символов.")},
        {OrbelError::WRONG_TRUST_KEY, DEF_MESS},
        {OrbelError::SESSION_EXPIRED, DEF_MESS},
        {OrbelError::AUTH_USER_ERROR, QStringLiteral("Неправильный пароль пользователя ") + Settings::server()},
        {OrbelError::MUST_AUTH, QStringLiteral("Вы должны авторизоваться.")},
        {OrbelError::WRONG_DEV_ID, DEF_MESS},
        {OrbelError::RUBRIC_NOT_EXISTS, QStringLiteral("Неправильная рубрика.")},
        {OrbelError::CANT_EDIT_OTHERS_BROADCAST, QStringLiteral("Вы не можете редактировать чужую трансляцию.")},
        {OrbelError::BROADCAST_NOT_EXISTS, QStringLiteral("Трансляция не существует.")},
        {OrbelError::DEV_ID_NOT_ALLOWED, UNAVAILABLE},
        {OrbelError::NO_USER, QStringLiteral("Неправильный логин пользователя ") + Settings::server()},
        {OrbelError::SESSION_STARTED, QStringLiteral("Сессия уже открыта.")},
        {OrbelError::AUTHORIZED, QStringLiteral("Пользователь уже авторизован.")},
        {OrbelError::USER_CANT_CREATE_BROADCAST, QStringLiteral("Вы не можете создавать трансляции.")},
        {OrbelError::DISABLED_EXCEPTION, UNAVAILABLE},
    };
    return messages;
}
} // namespace

OrbelError::OrbelError(const std::optional<QJsonObject>& error) {
    // With no error object both fields stay as the class initialises them.
    if (!error)
        return;
    _code = platform::Json::integer(*error, QStringLiteral("code"));
    _message = platform::Json::text(*error, QStringLiteral("message"));
}

QString OrbelError::get_error_message(int code) {
    // An unknown code is not a failure: it gives the general text, the same one that WRONG_DEV_ID
    // has in the table.
    return table().value(code, DEF_MESS);
}

} // namespace app
