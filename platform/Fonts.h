#pragma once

#include <QHash>
#include <QString>

namespace platform {

// The embedded fonts. Construction registers the four faces under the names
// the code uses (Trebuchet_b, Tahoma_b, Tahoma_r, Trebuchet_r). Tahoma is
// Tahoma itself; PT Sans stands in for Trebuchet MS, and Qt is told to take it
// wherever a drawing asks for "Trebuchet MS".
class Fonts {
public:
    static inline const QString TAHOMA = QStringLiteral("Tahoma");
    static inline const QString TREBUCHET = QStringLiteral("Trebuchet MS");

    Fonts();

    // Names registered so far, each mapped to the family the face brought.
    static QHash<QString, QString> registered();
    // The registered family behind a family name the code asks for.
    static QString family(const QString& requested);
};

} // namespace platform
