#pragma once

#include <QString>

namespace app {

// The two arrangements of the confirmation dialog's buttons.
struct DlgAlign {
    static inline const QString VERT = QStringLiteral("VertDlgAlign");  // one above the other
    static inline const QString HORZ = QStringLiteral("HorzDlgAlign");  // side by side
};

} // namespace app
