/*
 * Takes a one-time snapshot of the device from Qt's system and screen queries and the platform's
 * own device checks; a struct already filled does not follow later changes.
 */
#include "DeviceFacts.h"

#include "Accelerometer.h"
#include "media/Devices.h"

#include <QGuiApplication>
#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QScreen>
#include <QSysInfo>

namespace platform {

DeviceFacts DeviceFacts::from_platform() {
    DeviceFacts facts;
#ifdef Q_OS_ANDROID
    facts.manufacturer = QStringLiteral("Android ") + QSysInfo::prettyProductName();
#else
    facts.manufacturer = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::productType();
#endif
    // Without a primary screen both sizes keep their default of 0.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        facts.full_screen_width = screen->size().width();
        facts.full_screen_height = screen->size().height();
    }
    facts.has_camera = media::Devices::has_camera();
    facts.has_microphone = media::Devices::has_microphone();
    facts.has_accelerometer = Accelerometer::is_available();
    return facts;
}

} // namespace platform
