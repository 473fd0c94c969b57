#pragma once

#include <QString>

namespace app {

// The looks of the back button of the secondary screens.
struct BackMode {
    static inline const QString TO_TRANS = QStringLiteral("ToTransBackMode");
    static inline const QString TO_SETT = QStringLiteral("ToSettBackMode");
    static inline const QString DEFAULT = QStringLiteral("DefaultBackMode");
};

} // namespace app
