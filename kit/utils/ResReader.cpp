/*
 * Looks up named objects below a parent and turns a missing name or a wrong class into an
 * IllegalOperationError, so callers get no null to check for. Both forms of read() go through
 * find(), and the message texts are built from the parent's name.
 */
#include "ResReader.h"

namespace kit {

QString ResReader::name_of(const QObject* object) {
    if (!object)
        return QStringLiteral("null");
    if (!object->objectName().isEmpty())
        return object->objectName();
    QString name = QString::fromLatin1(object->metaObject()->className());
    // Drops the namespace, so an unnamed object of class "kit::InputField" is reported as
    // "InputField".
    const int colons = name.lastIndexOf(QLatin1String("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

QObject* ResReader::find(const QObject* parent, const QString& name) {
    QObject* child = parent ? parent->findChild<QObject*>(name) : nullptr;
    if (!child)
        throw platform::IllegalOperationError(QStringLiteral("object '") + name + QStringLiteral("' not found on parent '") +
                                              name_of(parent) + QStringLiteral("'"));
    return child;
}

QObject* ResReader::read(const QObject* parent, const QString& name, const char* kind) {
    QObject* child = find(parent, name);
    // inherits() compares class names along the whole base class chain, so an object of a derived
    // class passes as well.
    if (!child->inherits(kind))
        throw platform::IllegalOperationError(kind_mismatch(parent, name, kind));
    return child;
}

QString ResReader::kind_mismatch(const QObject* parent, const QString& name, const char* kind) {
    QString description = QString::fromLatin1(kind);
    const int colons = description.lastIndexOf(QLatin1String("::"));
    if (colons >= 0)
        description = description.mid(colons + 2);
    return QStringLiteral("class of object '") + name_of(parent) + QLatin1Char('.') + name +
           QStringLiteral("' does not match '") + description + QStringLiteral("'");
}

} // namespace kit
