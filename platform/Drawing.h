#pragma once

#include <QQuickItem>
#include <QString>
#include <QUrl>

class QQmlEngine;

namespace platform {

// Creates the items of a drawing (a QML file compiled into the application)
// under an owner item. A drawing is only a picture: the owner's code finds its
// named children and does everything else.
class Drawing {
public:
    // The root item of the new drawing, parented to the owner and with the
    // owner sized to it. Fails with IllegalOperationError when the file cannot
    // be built.
    static QQuickItem* load(QQuickItem* owner, const QUrl& url);

    // The engine that builds drawings created from C++ (one per process).
    static QQmlEngine* engine();
};

} // namespace platform
