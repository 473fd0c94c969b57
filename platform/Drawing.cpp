/*
 * Builds a QML file into items under an owner, with the owner's own engine if it has one and the
 * shared engine otherwise.
 */
#include "Drawing.h"

#include "IllegalOperationError.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace platform {

QQmlEngine* Drawing::engine() {
    // Owned by the application object, so it goes after every window and item.
    static QPointer<QQmlEngine> shared;
    // The pointer turns null when the engine is deleted, so a later call builds a new one.
    if (!shared) {
        shared = new QQmlEngine(QCoreApplication::instance());
        shared->addImportPath(QStringLiteral("qrc:/"));
    }
    return shared;
}

QQuickItem* Drawing::load(QQuickItem* owner, const QUrl& url) {
    QQmlEngine* e = qmlEngine(owner);
    if (!e)
        e = engine();
    QQmlComponent component(e, url, QQmlComponent::PreferSynchronous);
    QObject* object = component.create(e->rootContext());
    auto* root = qobject_cast<QQuickItem*>(object);
    if (!root) {
        // The file may have built an object that is not an item; deleting null, after a failed
        // build, does nothing.
        delete object;
        throw IllegalOperationError(QStringLiteral("drawing '%1' could not be built: %2")
                                        .arg(url.toString(), component.errorString()));
    }
    // Keeps the QML garbage collector off the root, whose life is tied to the owner by the QObject
    // parent set next.
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    root->setParent(owner);
    root->setParentItem(owner);
    owner->setSize(QSizeF(root->width(), root->height()));
    return root;
}

} // namespace platform
