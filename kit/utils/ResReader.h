#pragma once

#include "platform/IllegalOperationError.h"

#include <QObject>
#include <QQuickItem>
#include <QString>

namespace kit {

// Finds the named children of a drawing for the view class that owns it.
class ResReader {
public:
    // The parent's child of that name (at any depth), of the kind T. Fails with
    // IllegalOperationError when there is none or when it is of another kind.
    template <class T = QQuickItem> static T* read(const QObject* parent, const QString& name) {
        QObject* child = find(parent, name);
        if (auto* typed = qobject_cast<T*>(child))
            return typed;
        throw platform::IllegalOperationError(kind_mismatch(parent, name, T::staticMetaObject.className()));
    }

    // The same for a kind known to the meta-object system only by its class
    // name (the drawing's own item types, such as "QQuickText").
    static QObject* read(const QObject* parent, const QString& name, const char* kind);

    static QString name_of(const QObject* object);

private:
    static QObject* find(const QObject* parent, const QString& name);
    static QString kind_mismatch(const QObject* parent, const QString& name, const char* kind);
};

} // namespace kit
