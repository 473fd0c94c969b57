#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

namespace testsupport {

// What starting a server process of a test's own takes.

// A loopback port free at the time of asking, for the server to bind.
inline quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A start that failed: the reason into error (when asked for), false out.
inline bool fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

} // namespace testsupport
