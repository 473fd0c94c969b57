/*
 * Keeps one shared set of capture devices behind static calls. The first call that needs the set
 * builds it: inst() stores an empty Instance, then set_up() picks a camera and microphone and
 * configures them through the same public setters that callers use. Switching cameras repeats the
 * capture settings, saves the camera's name and then raises the change event on the shared
 * dispatcher. Setters and readings cope with an absent device, and a reset empties the set so that
 * the next use builds it again.
 */
#include "Hardware.h"

#include "model/LocalStore.h"

#include "platform/Event.h"
#include "platform/media/Camera.h"
#include "platform/media/Devices.h"
#include "platform/media/Microphone.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace app {

namespace media = platform::media;

struct Hardware::Instance {
    platform::EventDispatcher dispatcher;
    std::shared_ptr<media::Camera> cam;
    std::shared_ptr<media::Microphone> mic;
};

namespace {

// NaN counts as 0.
double factor(double value) {
    // Comparisons with NaN are false, so clamp would pass it through, and the callers' conversions
    // to int would be undefined.
    return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
}

} // namespace

std::unique_ptr<Hardware::Instance>& Hardware::instance() {
    static std::unique_ptr<Instance> inst;
    return inst;
}

Hardware::Instance& Hardware::inst() {
    if (instance())
        return *instance();
    // The instance is stored before set_up() runs, because the setters and cams() called from
    // there come back through inst(). They must find it present, or set-up would start again
    // without end.
    instance() = std::make_unique<Instance>();
    // The devices are Qt objects: they go before the application does.
    static const bool cleanup = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine(&Hardware::reset_for_tests);
        return true;
    }();
    Q_UNUSED(cleanup);
    set_up(*instance());
    return *instance();
}

void Hardware::set_up(Instance& self) {
    const bool synthetic = Settings::deployment().value(QStringLiteral("synthetic_media")).toBool();
    media::Devices::set_synthetic(synthetic, synthetic);
    media::Devices::set_synthetic_grain(Settings::deployment().value(QStringLiteral("synthetic_grain")).toInt());
    const QJsonValue count = Settings::deployment().value(QStringLiteral("synthetic_cameras"));
    // A missing or non-numeric setting leaves the camera count alone instead of turning into 0.
    if (count.isDouble())
        media::Devices::set_synthetic_camera_count(count.toInt());

    if (media::Devices::has_camera()) {
        const std::optional<QString> remembered = LocalStore::current_camera();
        if (remembered) {
            const QStringList names = cams();
            // The loop runs to the end, so with duplicate names the last camera obtained is kept.
            // If none is obtained, the default below takes over and its name replaces the
            // remembered one.
            for (int i = 0; i < names.size(); ++i) {
                if (names[i] == *remembered)
                    self.cam = media::Devices::camera(QString::number(i));
            }
        }
        if (!self.cam)
            self.cam = media::Devices::default_camera();
        set_cam_quality(1);
        set_cam_resolution(1);
        remember(self.cam);
    }
    if (media::Devices::has_microphone()) {
        self.mic = media::Devices::default_microphone();
        set_mic_volume(1);
    }
    if (self.mic)
        self.mic->set_rate(MIC_RATE_KHZ);
}

platform::EventDispatcher& Hardware::dispatcher() {
    return inst().dispatcher;
}

void Hardware::remember(const std::shared_ptr<media::Camera>& camera) {
    if (camera)
        LocalStore::set_current_camera(camera->name());
}

QStringList Hardware::cams() {
    inst();
    return media::Devices::camera_names();
}

std::shared_ptr<media::Camera> Hardware::cam() {
    return inst().cam;
}

std::shared_ptr<media::Microphone> Hardware::mic() {
    return inst().mic;
}

void Hardware::set_cam(int index) {
    Instance& self = inst();
    const QString index_text = QString::number(index);
    if (index >= 0 && index < cams().size()) {
        // A camera that cannot be had leaves the current one in place.
        if (std::shared_ptr<media::Camera> camera = media::Devices::camera(index_text))
            self.cam = std::move(camera);
    }
    // With no camera held, even an index outside the list is passed on to the platform; the result
    // may still be null, which the calls below accept.
    if (!self.cam)
        self.cam = media::Devices::camera(index_text);
    remember(self.cam);
    set_cam_quality(1);
    set_cam_resolution(1);
    // Raised last, so listeners that call cam() or fps() find the new camera already configured.
    platform::Event changed(CAM_CHANGED);
    self.dispatcher.dispatch_event(changed);
}

int Hardware::curr_cam_index() {
    const std::shared_ptr<media::Camera>& camera = inst().cam;
    if (!camera)
        return -1;
    // Cameras sharing a name give the position of the first.
    return static_cast<int>(cams().indexOf(camera->name()));
}

double Hardware::curr_fps() {
    const std::shared_ptr<media::Camera>& camera = inst().cam;
    return camera ? camera->current_fps() : 0;
}

double Hardware::fps() {
    const std::shared_ptr<media::Camera>& camera = inst().cam;
    return camera ? camera->fps() : 1;
}

void Hardware::set_cam_quality(double q) {
    const std::shared_ptr<media::Camera>& camera = inst().cam;
    if (!camera)
        return;
    // A factor of 0.5 gives 1000 + 119000 * 0.5 = 60500 bytes per second.
    const int limit_bytes_per_s = static_cast<int>(MIN_BW + (MAX_BW - MIN_BW) * factor(q));
    camera->set_quality(limit_bytes_per_s, PICTURE_QUALITY);
    camera->set_key_frame_interval(KEYFRAME_RATE);
    camera->set_motion_level(MOTION_LEVEL, MOTION_TIMEOUT_MS);
}

void Hardware::set_cam_resolution(double r) {
    const std::shared_ptr<media::Camera>& camera = inst().cam;
    if (!camera)
        return;
    const double f = factor(r);
    // Width and height grow linearly from their minimums, so factor 0 gives 120 by 90; fractions
    // are cut off.
    const int height = static_cast<int>((MAX_H - MIN_H) * f + MIN_H);
    const int width = static_cast<int>((MAX_W - MIN_W) * f + MIN_W);
    camera->set_mode(width, height, FPS, true);
}

void Hardware::set_mic_volume(double v) {
    const std::shared_ptr<media::Microphone>& microphone = inst().mic;
    if (!microphone)
        return;
    // The gain runs from 0 to 100, so a volume of 0.5 becomes 50.
    microphone->set_gain(factor(v) * 100);
}

void Hardware::reset_for_tests() {
    instance().reset();
    media::Devices::reset_for_tests();
}

} // namespace app
