#pragma once

#include <QString>

namespace app {

// The two Facebook messages the user sees.
class FbError {
public:
    static inline const QString FB_SHARE_ERROR = QStringLiteral("Ошибка шаринга в facebook.");
    static inline const QString FB_AUTH_ERROR = QStringLiteral("Ошибка авторизации в facebook.");
};

} // namespace app
