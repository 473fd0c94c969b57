#include "OrbelError.h"

#include "api.h"

#include "kit/defer/DeferValue.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>

namespace entitylib {

namespace {

const QString UNAVAILABLE = QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже.");

// The site's texts; the two login messages get the host appended when asked.
const QHash<int, QString>& table() {
    static const QHash<int, QString> texts{
        {OrbelError::WRONG_TRUST_KEY, OrbelError::def_mess},
        {OrbelError::SESSION_EXPIRED, OrbelError::def_mess},
        {OrbelError::AUTH_USER_ERROR, QStringLiteral("Неправильный пароль пользователя ")},
        {OrbelError::MUST_AUTH, QStringLiteral("Вы должны авторизоваться.")},
        {OrbelError::WRONG_DEV_ID, OrbelError::def_mess},
        {OrbelError::RUBRIC_NOT_EXISTS, QStringLiteral("Неправильная рубрика.")},
        {OrbelError::CANT_EDIT_OTHERS_BROADCAST,
         QStringLiteral("Вы не можете редактировать чужую трансляцию.")},
        {OrbelError::BROADCAST_NOT_EXISTS, QStringLiteral("Трансляция не существует.")},
        {OrbelError::DEV_ID_NOT_ALLOWED, UNAVAILABLE},
        {OrbelError::NO_USER, QStringLiteral("Неправильный логин пользователя ")},
        {OrbelError::SESSION_STARTED, QStringLiteral("Сессия уже открыта.")},
        {OrbelError::AUTHORIZED, QStringLiteral("Пользователь уже авторизован.")},
        {OrbelError::USER_CANT_CREATE_BROADCAST, QStringLiteral("Вы не можете создавать трансляции.")},
        {OrbelError::DISABLED_EXCEPTION, UNAVAILABLE},
    };
    return texts;
}

} // namespace

const QString OrbelError::def_mess = QStringLiteral("Что-то сломалось. Попробуйте зайти позже.");

// "C" and "e" are Latin letters here, the rest Cyrillic: the site's clients
// have always shown this text, and it tells a time-out from 1048 and 5002.
const std::shared_ptr<OrbelError> OrbelError::TIMEOUT = std::make_shared<OrbelError>(
    -1, QStringLiteral("Ce") + QStringLiteral("рвис временно недоступен. Попробуйте зайти позже."));

OrbelError::OrbelError(int code, QString message) : _code(code), _message(std::move(message)) {}

QString OrbelError::get_error_message(int code) {
    const auto it = table().constFind(code);
    if (it == table().cend())
        return def_mess;
    // The host is read now, so a message never names a host from before init.
    if (code == AUTH_USER_ERROR || code == NO_USER)
        return *it + api::server();
    return *it;
}

QVariant OrbelError::to_variant(std::shared_ptr<OrbelError> error) {
    static const bool registered = [] {
        kit::register_shared_value<OrbelError>();
        QMetaType::registerConverter<OrbelErrorPtr, QJsonValue>([](const OrbelErrorPtr& e) {
            if (!e)
                return QJsonValue(QJsonValue::Null);
            return QJsonValue(
                QJsonObject{{QStringLiteral("code"), e->code()}, {QStringLiteral("message"), e->message()}});
        });
        return true;
    }();
    Q_UNUSED(registered);
    return QVariant::fromValue(std::move(error));
}

} // namespace entitylib
