#pragma once

#include "platform/web/WebView.h"

#include <QGuiApplication>
#include <QTest>

// The main of a test with the web view: what the engine needs is set up
// before the application object, as the application does.
#define ORBEL_WEB_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char* argv[]) {                                                                       \
        platform::WebView::prepare();                                                                        \
        QGuiApplication app(argc, argv);                                                                     \
        TestClass test;                                                                                      \
        const int failures = QTest::qExec(&test, argc, argv);                                                \
        /* What the last test handed to deleteLater goes before the application. */                          \
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);                                 \
        return failures;                                                                                     \
    }
