#pragma once

#include "IOrbelResultParser.h"

#include "kit/defer/DeferValue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <memory>

namespace entitylib {

// The base of all records. A record is created empty, owned by a
// std::shared_ptr, and filled once by construct() or parse_result(); its
// fields are read-only afterwards.
class OrbelEntity : public IOrbelResultParser, public std::enable_shared_from_this<OrbelEntity> {
public:
    explicit OrbelEntity(QString name);
    ~OrbelEntity() override;

    // The record's kind, one of EntityStrings.
    const QString& name() const { return _name; }

    // Fills the record from one JSON object. The base checks that there is an
    // object (not null, missing or another kind of value).
    virtual OrbelEntity& construct(const QJsonValue& object);

    // The base checks that the result is present and returns none.
    std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) override;
    // An object with a code member: code (0 unless an integral number) and message.
    std::shared_ptr<OrbelError> parse_error(const QJsonValue& error) override;

    // The record as the success value of a deferred result: a
    // std::shared_ptr of its own class.
    virtual QVariant to_variant() = 0;

protected:
    // The object that construct() got, or the empty-entity error.
    QJsonObject entity_object(const QJsonValue& object) const;
    // The result as an object, or the empty-result error.
    QJsonObject result_object(const QJsonValue& result) const;

    template <class T> QVariant shared_variant() {
        static const bool registered = (kit::register_shared_value<T>(), true);
        Q_UNUSED(registered);
        return QVariant::fromValue(std::static_pointer_cast<T>(shared_from_this()));
    }

    [[noreturn]] void fail_construct() const;
    [[noreturn]] void fail_result() const;

private:
    QString _name;
};

using OrbelEntityPtr = std::shared_ptr<OrbelEntity>;

} // namespace entitylib
