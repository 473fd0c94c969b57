#pragma once

#include "platform/EventDispatcher.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace platform {
class Accelerometer;
class AccelerometerEvent;
class Stage;
} // namespace platform

namespace kit {

// Tells portrait from landscape by the stage's shape, on the stage's turning
// and on accelerometer readings, and announces each change. On Android it
// keeps the size first seen in each orientation and reports that from then on.
class LayoutManager : public QObject, public platform::EventDispatcher {
    Q_OBJECT
public:
    static const QString& DEF_LAYOUT;
    static constexpr double ACCELERATION_THRESHOLD = 0.1;  // g

    static void init(platform::Stage* stage);
    static void check();

    static QString layout();
    static int curr_width();
    static int curr_height();

    // Subscriptions are weak: a destroyed receiver is dropped.
    template <class R, class M> static void add_event_listener(const QString& type, R* receiver, M method) {
        inst()->platform::EventDispatcher::add_event_listener(type, receiver, method, 0, true);
    }
    template <class R, class M> static void remove_event_listener(const QString& type, R* receiver, M method) {
        inst()->platform::EventDispatcher::remove_event_listener(type, receiver, method);
    }

    // The accelerometer in use, none when the device has none.
    static platform::Accelerometer* accelerometer();
    static void reset_for_tests();

    ~LayoutManager() override;

private:
    struct Token {};
    explicit LayoutManager(Token);
    static LayoutManager* inst();

    void on_orientation_change(platform::Event& event);
    void on_acceleration(platform::AccelerometerEvent& event);
    void check_and_notify_rotation();
    void init_sizes();
    void remember_sizes(const QString& layout);
    bool is_android() const;

    QPointer<platform::Stage> _stage;
    std::unique_ptr<platform::Accelerometer> _accelerometer;
    QString _layout;
    int _curr_width = 0;
    int _curr_height = 0;
    int _album_width = 0;
    int _album_height = 0;
    int _book_width = 0;
    int _book_height = 0;
};

} // namespace kit
