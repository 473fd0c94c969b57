/*
 * Finds cameras and microphones and hands out one shared object per device. Each request first
 * decides between real and synthetic devices by looking at what the machine has at that moment,
 * then takes the object from a cache in one process-wide State, making it on first use. The
 * synthetic switches, grain and count live in the same State, so a reset clears them along with
 * the cached objects.
 */
#include "Devices.h"

#include <algorithm>

#include "QtCamera.h"
#include "QtMicrophone.h"
#include "SyntheticCamera.h"
#include "SyntheticMicrophone.h"

#include <QCoreApplication>
#include <QHash>
#include <QMediaDevices>

namespace platform::media {

namespace {

// Six digits reach at most 999999, so the conversion to int cannot overflow.
constexpr int MAX_INDEX_DIGITS = 6;

struct State {
    bool synthetic_cameras = false;
    bool synthetic_microphone = false;
    int grain = 0;
    int synthetic_count = Devices::SYNTHETIC_CAMERAS;
    QHash<QByteArray, std::shared_ptr<Camera>> cameras; // by device id
    QHash<int, std::shared_ptr<Camera>> synthetic;      // by index
    QHash<QByteArray, std::shared_ptr<Microphone>> microphones;
    std::shared_ptr<Microphone> synthetic_mic;
};

State& state() {
    static State s;
    // Devices hold Qt objects that must go before the application does.
    static const bool cleanup = [] {
        // The static initializer runs once, so the routine is registered a single time however
        // often state() is called. Qt runs it while the application object is being destroyed.
        if (QCoreApplication::instance())
            qAddPostRoutine(&Devices::reset_for_tests);
        return true;
    }();
    Q_UNUSED(cleanup);
    return s;
}

// Asked anew on each call, so a real camera that appears takes over from the synthetic ones at the
// next request. A count of 0 acts like the switch being off.
bool use_synthetic_cameras() {
    return state().synthetic_cameras && state().synthetic_count > 0 && QMediaDevices::videoInputs().isEmpty();
}

bool use_synthetic_microphone() {
    return state().synthetic_microphone && QMediaDevices::audioInputs().isEmpty();
}

std::shared_ptr<Camera> synthetic_camera(int index) {
    // operator[] inserts a null pointer for a new index, and the reference lets the next lines
    // fill that entry in place. Nothing may insert into the hash while the reference is in use,
    // since that could move the entry.
    std::shared_ptr<Camera>& camera = state().synthetic[index];
    if (!camera)
        camera = std::make_shared<SyntheticCamera>(index);
    return camera;
}

std::shared_ptr<Camera> qt_camera(const QCameraDevice& device) {
    // Keyed by device id rather than list position, so a camera keeps its object when others are
    // plugged in or removed and its index shifts.
    std::shared_ptr<Camera>& camera = state().cameras[device.id()];
    if (!camera)
        camera = std::make_shared<QtCamera>(device);
    return camera;
}

// The decimal text of an index, without sign, spaces or leading zeros; -1 otherwise.
int index_of_text(const QString& text) {
    // "0" and "10" pass; "", "01" and "1234567" give -1 here, and "+1" or " 1" fail in the loop
    // below. Each index thus has exactly one spelling.
    if (text.isEmpty() || text.size() > MAX_INDEX_DIGITS || (text.size() > 1 && text[0] == QLatin1Char('0')))
        return -1;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    return text.toInt();
}

} // namespace

QStringList Devices::camera_names() {
    QStringList names;
    if (use_synthetic_cameras()) {
        for (int i = 0; i < state().synthetic_count; ++i)
            names << SyntheticCamera::name_of(i);
        return names;
    }
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        names << device.description();
    return names;
}

std::shared_ptr<Camera> Devices::camera(const QString& index_text) {
    const int index = index_of_text(index_text);
    if (index < 0)
        return nullptr;
    if (use_synthetic_cameras())
        return index < state().synthetic_count ? synthetic_camera(index) : nullptr;
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    if (index >= devices.size())
        return nullptr;
    return qt_camera(devices[index]);
}

std::shared_ptr<Camera> Devices::default_camera() {
    if (use_synthetic_cameras())
        return synthetic_camera(0);
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    if (devices.isEmpty())
        return nullptr;
    const QCameraDevice preferred = QMediaDevices::defaultVideoInput();
    // The system default is used only if it is in the list just read; it may be a null device or
    // one that has gone. Otherwise the first listed camera serves.
    return qt_camera(devices.contains(preferred) ? preferred : devices.front());
}

std::shared_ptr<Microphone> Devices::default_microphone() {
    if (use_synthetic_microphone()) {
        if (!state().synthetic_mic)
            state().synthetic_mic = std::make_shared<SyntheticMicrophone>();
        return state().synthetic_mic;
    }
    const QList<QAudioDevice> devices = QMediaDevices::audioInputs();
    if (devices.isEmpty())
        return nullptr;
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    const QAudioDevice device = devices.contains(preferred) ? preferred : devices.front();
    std::shared_ptr<Microphone>& microphone = state().microphones[device.id()];
    if (!microphone)
        microphone = std::make_shared<QtMicrophone>(device);
    return microphone;
}

bool Devices::has_camera() {
    return use_synthetic_cameras() || !QMediaDevices::videoInputs().isEmpty();
}

bool Devices::has_microphone() {
    return use_synthetic_microphone() || !QMediaDevices::audioInputs().isEmpty();
}

// Only the choice for later requests changes: synthetic objects already made stay cached and come
// back when the switch is turned on again.
void Devices::set_synthetic(bool cameras, bool microphone) {
    state().synthetic_cameras = cameras;
    state().synthetic_microphone = microphone;
}

void Devices::set_synthetic_grain(int amplitude) {
    state().grain = std::clamp(amplitude, 0, MAX_GRAIN);
}

// Lowering the count hides the higher indexes but keeps their objects, so raising it again gives
// the same cameras.
void Devices::set_synthetic_camera_count(int count) {
    state().synthetic_count = std::clamp(count, 0, MAX_SYNTHETIC_CAMERAS);
}

int Devices::synthetic_grain() {
    return state().grain;
}

bool Devices::synthetic_cameras() {
    return use_synthetic_cameras();
}

bool Devices::synthetic_microphone() {
    return use_synthetic_microphone();
}

void Devices::reset_for_tests() {
    // Assigning a fresh State drops the cached references and also puts the grain and the
    // synthetic count back to their defaults.
    State& s = state();
    s = State{};
}

} // namespace platform::media
