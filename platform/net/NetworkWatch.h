#pragma once

#include <QObject>

namespace platform::net {

// Tells when the device's default network changed under the application (Wi-Fi
// given up for the mobile network, the link back after a loss), from Qt's
// network information where the system has a backend for it; nowhere else
// does it report anything. A socket on the old network may go on looking
// open for a long while after such a change.
class NetworkWatch : public QObject {
    Q_OBJECT
public:
    // The application-wide watch, made on first use.
    static NetworkWatch* instance();
    // Whether the system reports changes at all.
    bool has_backend() const { return _has_backend; }
    // Reports a change as the system would (tests, and platforms whose own
    // notice comes another way).
    void report_change() { emit default_network_changed(); }

signals:
    void default_network_changed();

private:
    NetworkWatch();

    bool _has_backend = false;
};

} // namespace platform::net
