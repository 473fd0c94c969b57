#pragma once

#include <QObject>

class QSocketNotifier;

namespace devsite {

// Turns SIGTERM and SIGINT into stop() on the event loop: the handler only
// writes a byte to a pipe, which is all a signal handler may safely do.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stop(int signal_number);

private:
    static void on_signal(int signal_number);
    static inline int _pipe[2] = {-1, -1};
    QSocketNotifier* _notifier = nullptr;
};

} // namespace devsite
