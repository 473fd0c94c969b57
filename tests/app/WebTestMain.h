#pragma once

#include <QGuiApplication>
#include <QTest>
#include <QtWebView>
#include <unistd.h>

// The main of a test with the web view: the engine is set up before the
// application object, and as root its sandbox cannot start.
#define ORBEL_WEB_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char* argv[]) {                                                                       \
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))                  \
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");                                                     \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QtWebView::initialize();                                                                             \
        QGuiApplication app(argc, argv);                                                                     \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
