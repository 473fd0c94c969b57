#include "NetworkWatch.h"

#include <QCoreApplication>
#include <QNetworkInformation>

namespace platform::net {

NetworkWatch* NetworkWatch::instance() {
    // Lives as long as the application; made on the event thread.
    static NetworkWatch* watch = new NetworkWatch();
    return watch;
}

NetworkWatch::NetworkWatch() : QObject(QCoreApplication::instance()) {
    _has_backend = QNetworkInformation::loadDefaultBackend();
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!_has_backend || !info)
        return;
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkWatch::default_network_changed);
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this, last = info->reachability()](QNetworkInformation::Reachability now) mutable {
                // Back online after a loss is a new network; going away is for the socket to find.
                const bool back = now == QNetworkInformation::Reachability::Online &&
                                  last != QNetworkInformation::Reachability::Online &&
                                  last != QNetworkInformation::Reachability::Unknown;
                last = now;
                if (back)
                    emit default_network_changed();
            });
}

} // namespace platform::net
