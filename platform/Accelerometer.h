#pragma once

#include "EventDispatcher.h"

#include <QObject>
#include <memory>

class QAccelerometer;

namespace platform {

// One accelerometer reading, in g (Qt Sensors reads m/s^2).
class AccelerometerEvent : public Event {
public:
    static inline const QString UPDATE = QStringLiteral("update");

    AccelerometerEvent(double x, double y, double z) : Event(UPDATE, false, true), _x(x), _y(y), _z(z) {}
    double x() const { return _x; }
    double y() const { return _y; }
    double z() const { return _z; }
    std::unique_ptr<Event> clone() const override { return std::make_unique<AccelerometerEvent>(_x, _y, _z); }

protected:
    QString class_name() const override { return QStringLiteral("AccelerometerEvent"); }
    std::vector<std::pair<QString, QString>> to_string_fields() const override {
        return {{QStringLiteral("accelerationX"), QString::number(_x)},
                {QStringLiteral("accelerationY"), QString::number(_y)},
                {QStringLiteral("accelerationZ"), QString::number(_z)}};
    }

private:
    double _x, _y, _z;
};

// The device's accelerometer over Qt Sensors, at the platform's default rate.
// Qt always offers a "dummy." backend that reads a constant; it counts as none.
class Accelerometer : public QObject, public EventDispatcher {
    Q_OBJECT
public:
    static bool is_available();

    explicit Accelerometer(QObject* parent = nullptr);
    ~Accelerometer() override;

    // Delivers a reading as the sensor would; the sensor's own readings come here too.
    void deliver(double x_g, double y_g, double z_g);

private:
    void on_reading();

    std::unique_ptr<QAccelerometer> _sensor;
};

} // namespace platform
