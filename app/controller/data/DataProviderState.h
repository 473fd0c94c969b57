#pragma once

#include <QString>

namespace app {

// The states of a screen's data provider.
struct DataProviderState {
    static inline const QString CLEAN = QStringLiteral("CleanDataProviderState");
    static inline const QString ACTUAL = QStringLiteral("ActualDataProviderState");
    static inline const QString IN_EDIT = QStringLiteral("InEditDataProviderState");
    static inline const QString WAITING = QStringLiteral("WaitingDataProviderState");
};

} // namespace app
