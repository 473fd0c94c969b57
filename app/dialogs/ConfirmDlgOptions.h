#pragma once

#include "DlgAlign.h"

#include <QString>
#include <optional>

namespace app {

// What the confirmation dialog shows.
struct ConfirmDlgOptions {
    std::optional<QString> message;
    QString yes_text = QStringLiteral("Да");
    QString no_text = QStringLiteral("Нет");
    QString align = DlgAlign::HORZ;
};

} // namespace app
