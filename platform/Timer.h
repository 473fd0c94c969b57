#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

namespace platform {

class VirtualClock;

// A timer of the upper layers: a delay in milliseconds and a repeat count (1
// for one-shot, 0 for endless). It runs on QTimer, or on the VirtualClock that
// is installed when start() is called.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(int delay_ms, int repeat_count = 0, QObject* parent = nullptr);
    ~Timer() override;

    void start();
    void stop();
    // Stops and sets the count of ticks back to 0.
    void reset();

    bool running() const { return _running; }
    int delay() const { return _delay_ms; }
    void set_delay(int delay_ms);
    int repeat_count() const { return _repeat_count; }
    void set_repeat_count(int count) { _repeat_count = count; }
    int current_count() const { return _current_count; }

signals:
    void tick();
    // After the last tick of a timer with a repeat count.
    void complete();

private:
    friend class VirtualClock;
    void arm();
    void fire();
    void fire_virtual();

    int _delay_ms = 0;
    int _repeat_count = 0;
    int _current_count = 0;
    bool _running = false;
    std::unique_ptr<QTimer> _qtimer;
    VirtualClock* _virtual_clock = nullptr;
};

} // namespace platform
