#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace platform {

// application/x-www-form-urlencoded fields, in the order given. Every byte
// outside the unreserved set is percent-encoded, "+" and "&" included, so a
// value can never add a field of its own.
class FormData {
public:
    using Fields = QList<QPair<QString, QString>>;
    static QByteArray encode(const Fields& fields);
};

} // namespace platform
