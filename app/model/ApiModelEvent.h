#pragma once

#include "platform/Event.h"

namespace app {

// The outcome of a login attempt that the login screen handles itself.
class ApiModelEvent : public platform::Event {
public:
    static inline const QString LOGIN_SUCCESS = QStringLiteral("LoginSuccessApiModelEvent");
    static inline const QString LOGIN_WRONG = QStringLiteral("LoginWrongApiModelEvent");
    static inline const QString PASS_WRONG = QStringLiteral("PassWrongApiModelEvent");

    explicit ApiModelEvent(const QString& type) : Event(type) {}
    std::unique_ptr<platform::Event> clone() const override { return std::make_unique<ApiModelEvent>(type()); }

protected:
    QString class_name() const override { return QStringLiteral("ApiModelEvent"); }
};

} // namespace app
