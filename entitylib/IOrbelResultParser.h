#pragma once

#include <QJsonValue>
#include <memory>

namespace entitylib {

class OrbelEntity;
class OrbelError;

// How a request turns a reply into a record: the caller hands a fresh, empty
// record of the kind it expects, and the record parses the reply into itself.
// Both operations throw std::invalid_argument when they reject what they got.
class IOrbelResultParser {
public:
    virtual ~IOrbelResultParser() = default;

    // Given the reply's result member (or the whole reply, for endpoints
    // without an envelope); returns the filled record.
    virtual std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) = 0;
    // Given the reply's error member; returns a new error.
    virtual std::shared_ptr<OrbelError> parse_error(const QJsonValue& error) = 0;
};

} // namespace entitylib
