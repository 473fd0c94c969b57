/*
 * Loads fonts from the application's resources and keeps one table, shared by the whole process,
 * from each registered name to the family Qt reports for it. The constructor fills the table and
 * the static lookups read it, so until a Fonts has been constructed family() returns its argument
 * unchanged.
 */
#include "Fonts.h"

#include <QFont>
#include <QFontDatabase>

namespace platform {

namespace {
QHash<QString, QString>& names() {
    static QHash<QString, QString> map;
    return map;
}

void register_face(const QString& name, const QString& resource) {
    // A second Fonts does not load a registered face again; one that failed was never entered, so
    // it is tried anew.
    if (names().contains(name))
        return;
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qWarning("Fonts: %s could not be loaded from %s", qPrintable(name), qPrintable(resource));
        return;
    }
    names().insert(name, families.first());
}
} // namespace

Fonts::Fonts() {
    register_face(QStringLiteral("Trebuchet_b"), QStringLiteral(":/platform/fonts/trebuchet_b.ttf"));
    register_face(QStringLiteral("Tahoma_b"), QStringLiteral(":/platform/fonts/tahoma_b.ttf"));
    register_face(QStringLiteral("Tahoma_r"), QStringLiteral(":/platform/fonts/tahoma_r.ttf"));
    register_face(QStringLiteral("Trebuchet_r"), QStringLiteral(":/platform/fonts/trebuchet_r.ttf"));
    const QString stand_in = names().value(QStringLiteral("Trebuchet_r"));
    // The lookup gives an empty text when the face failed to load, and then no substitution is
    // set.
    if (!stand_in.isEmpty())
        QFont::insertSubstitution(TREBUCHET, stand_in);
}

QHash<QString, QString> Fonts::registered() {
    return names();
}

QString Fonts::family(const QString& requested) {
    if (requested == TREBUCHET)
        return names().value(QStringLiteral("Trebuchet_r"), requested);
    if (requested == TAHOMA)
        return names().value(QStringLiteral("Tahoma_r"), requested);
    return requested;
}

} // namespace platform
