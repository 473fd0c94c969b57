/*
 * Takes readings from the first real accelerometer backend and sends each one to the listeners as
 * an event in g. Without such a backend no sensor is created, but deliver() still works for
 * readings fed in by code.
 */
#include "Accelerometer.h"

#include <QAccelerometer>
#include <QSensor>

namespace platform {

namespace {
constexpr double STANDARD_GRAVITY = 9.80665;
}

bool Accelerometer::is_available() {
    const auto ids = QSensor::sensorsForType(QAccelerometer::sensorType);
    for (const QByteArray& id : ids)
        if (!id.startsWith("dummy."))
            return true;
    return false;
}

Accelerometer::Accelerometer(QObject* parent) : QObject(parent) {
    if (!is_available())
        return;
    _sensor = std::make_unique<QAccelerometer>();
    for (const QByteArray& id : QSensor::sensorsForType(QAccelerometer::sensorType)) {
        if (!id.startsWith("dummy.")) {
            // This has to come before start(), which connects the sensor to its backend.
            _sensor->setIdentifier(id);
            break;
        }
    }
    connect(_sensor.get(), &QSensor::readingChanged, this, &Accelerometer::on_reading);
    _sensor->start();
}

Accelerometer::~Accelerometer() = default;

void Accelerometer::on_reading() {
    const QAccelerometerReading* r = _sensor->reading();
    if (!r)
        return;
    // Gravity alone, 9.80665 m/s^2 along one axis, becomes 1.
    deliver(r->x() / STANDARD_GRAVITY, r->y() / STANDARD_GRAVITY, r->z() / STANDARD_GRAVITY);
}

void Accelerometer::deliver(double x_g, double y_g, double z_g) {
    AccelerometerEvent event(x_g, y_g, z_g);
    dispatch_event(event);
}

} // namespace platform
