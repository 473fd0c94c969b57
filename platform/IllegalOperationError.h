#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// Raised when an operation is called where the rules forbid it (a guarded
// constructor called from outside, a drawing without the expected child).
class IllegalOperationError : public std::logic_error {
public:
    explicit IllegalOperationError(const QString& message)
        : std::logic_error(message.toStdString()), _message(message) {}
    const QString& message() const { return _message; }

private:
    QString _message;
};

} // namespace platform
