#pragma once

#include "Settings.h"

#include "platform/EventDispatcher.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace platform::media {
class Camera;
class Microphone;
} // namespace platform::media

namespace app {

// The device's camera and microphone as the live broadcast uses them: the
// camera chosen (and remembered in the local store), the capture settings,
// the frame rates and the camera's index. Static operations over one private
// instance, set up on the first use of any of them.
class Hardware {
public:
    static inline const QString CAM_CHANGED = QStringLiteral("CamChangedHardwareEvent");

    static constexpr int MIN_BW = 1000;   // bytes per second at quality factor 0
    static constexpr int MAX_BW = 120000; // bytes per second at quality factor 1
    static constexpr int MIN_W = 120;
    static constexpr int MIN_H = 90;
    static constexpr int MAX_W = Settings::VIDEO_W;
    static constexpr int MAX_H = Settings::VIDEO_H;
    static constexpr int FPS = 16;
    static constexpr int KEYFRAME_RATE = 16; // a key frame every so many frames
    static constexpr int PICTURE_QUALITY = 95;
    static constexpr int MOTION_LEVEL = 100;
    static constexpr int MOTION_TIMEOUT_MS = 200;
    static constexpr int MIC_RATE_KHZ = 11;

    // The platform's camera names; a camera's index is its position here.
    static QStringList cams();
    static std::shared_ptr<platform::media::Camera> cam();
    static std::shared_ptr<platform::media::Microphone> mic();

    // Switches to the camera of that index, applies the capture settings
    // again and always ends with CAM_CHANGED. An index without a camera keeps
    // the current one.
    static void set_cam(int index);
    // -1 without a camera or when its name is not in cams().
    static int curr_cam_index();
    // The rate the camera delivers now; 0 without a camera.
    static double curr_fps();
    // The rate the camera is set to; 1 without a camera.
    static double fps();

    // Factors from 0 to 1; values outside are taken as the nearest end.
    static void set_cam_quality(double q);
    static void set_cam_resolution(double r);
    static void set_mic_volume(double v);

    template <class R, class M> static void add_event_listener(const QString& type, R* receiver, M method) {
        dispatcher().add_event_listener(type, receiver, method);
    }
    template <class R, class M>
    static void remove_event_listener(const QString& type, R* receiver, M method) {
        dispatcher().remove_event_listener(type, receiver, method);
    }

    // Forgets the instance and the devices handed out; the next use sets up anew.
    static void reset_for_tests();

private:
    struct Instance;
    static std::unique_ptr<Instance>& instance();
    static Instance& inst();
    static void set_up(Instance& self);
    static platform::EventDispatcher& dispatcher();
    static void remember(const std::shared_ptr<platform::media::Camera>& camera);
};

} // namespace app
