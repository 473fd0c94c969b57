/*
 * Gives records their shared checks and the parsing of API errors. Subclasses call entity_object()
 * or result_object() to get a checked JSON object and then fill their fields from it. Rejected
 * input is reported by std::invalid_argument, which the requests' read_reply() catches and turns
 * into a failed outcome.
 */
#include "OrbelEntity.h"

#include "OrbelError.h"

#include <cmath>
#include <stdexcept>

namespace entitylib {

namespace {

[[noreturn]] void fail(const QString& name, const char* what) {
    throw std::invalid_argument(
        (QStringLiteral("OrbelEntity[") + name + QStringLiteral("]::") + QLatin1String(what)).toStdString());
}

bool absent(const QJsonValue& value) {
    return value.isNull() || value.isUndefined();
}

} // namespace

OrbelEntity::OrbelEntity(QString name) : _name(std::move(name)) {}

OrbelEntity::~OrbelEntity() = default;

void OrbelEntity::fail_construct() const {
    fail(_name, "construct() empty entity");
}

void OrbelEntity::fail_result() const {
    fail(_name, "parse_result() empty result");
}

OrbelEntity& OrbelEntity::construct(const QJsonValue& object) {
    // Called for its check alone; the object it returns is not needed here.
    entity_object(object);
    return *this;
}

QJsonObject OrbelEntity::entity_object(const QJsonValue& object) const {
    if (!object.isObject())
        fail_construct();
    return object.toObject();
}

QJsonObject OrbelEntity::result_object(const QJsonValue& result) const {
    if (!result.isObject())
        fail_result();
    return result.toObject();
}

std::shared_ptr<OrbelEntity> OrbelEntity::parse_result(const QJsonValue& result) {
    if (absent(result))
        fail_result();
    // Null means no record, and a request treats it as a failure, so a record meant to succeed
    // must override this and return itself.
    return nullptr;
}

std::shared_ptr<OrbelError> OrbelEntity::parse_error(const QJsonValue& error) {
    const QJsonObject object = error.toObject();
    if (!error.isObject() || !object.contains(QStringLiteral("code")))
        fail(_name, "parse_error() empty error");
    const QJsonValue code = object.value(QStringLiteral("code"));
    const double d = code.toDouble();
    // The range test keeps the cast below defined. Code 1005 stays 1005, while 1005.5, the text
    // "1005" and null all become 0; only a missing code member is rejected.
    const bool integral =
        code.isDouble() && std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0;
    const QJsonValue message = object.value(QStringLiteral("message"));
    return std::make_shared<OrbelError>(integral ? static_cast<int>(d) : 0,
                                        message.isString() ? message.toString() : QString());
}

} // namespace entitylib
