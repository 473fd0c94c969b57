// The floor of a cold start on this machine: a bare Qt Quick window that shows
// one text 500 ms after start-up, as the application shows its login screen.
// Prints the time of that text's first frame as the application does, so that
// bench/cold_start.py measures both alike.
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QT_OPENGL_NO_SANITY_CHECK", "1");
    QGuiApplication application(argc, argv);
    QQuickWindow window;
    window.setColor(QColor(0x14, 0x1b, 0x3c));
    window.resize(960, 640);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Text { x: 100; y: 100; text: \"Логин\"; color: \"white\"; font.pixelSize: 32 }\n",
                      QUrl());
    QTimer::singleShot(500, &window, [&] {
        auto* item = qobject_cast<QQuickItem*>(component.create());
        if (!item) {
            std::fprintf(stderr, "bare_window: %s\n", qPrintable(component.errorString()));
            std::exit(1);
        }
        item->setParentItem(window.contentItem());
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [once] {
                QObject::disconnect(*once);
                std::fprintf(stderr, "login screen first frame at %lld ms since the epoch\n",
                             static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            },
            Qt::DirectConnection);
    });
    window.show();
    return application.exec();
}
