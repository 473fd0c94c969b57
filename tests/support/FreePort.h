#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace testsupport {

// A loopback port free at the time of asking, for a server process of a
// test's own to bind.
inline quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace testsupport
