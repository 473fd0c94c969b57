/*
 * Swaps Qt's message handler for one that stores each message, and puts the previous one back on
 * destruction.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace {

// Every line that reaches the debug output while it lives.
class DebugCapture {
public:
    DebugCapture() : _previous(qInstallMessageHandler(&DebugCapture::capture)) { lines().clear(); }
    ~DebugCapture() { qInstallMessageHandler(_previous); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // Static because a message handler is a plain function without an object; the lines stay
    // readable until the next capture clears them.
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }
    static QString text() { return lines().join(QLatin1Char('\n')); }

private:
    static void capture(QtMsgType, const QMessageLogContext&, const QString& message) { lines().append(message); }

    QtMessageHandler _previous;
};

} // namespace
