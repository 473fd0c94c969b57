#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace platform::media {

class Camera;
class Microphone;

// The machine's cameras and microphone. A camera is known by its position in
// camera_names(), and obtained by the decimal text of that position. Where the
// machine has no camera (or no microphone) and synthetic devices are on, the
// synthetic ones stand in: two cameras and a tone.
//
// The same device gives the same object each time. The objects are shared:
// a holder keeps its camera alive even after reset_for_tests(). Event thread
// only.
class Devices {
public:
    static constexpr int SYNTHETIC_CAMERAS = 2;  // unless set otherwise
    static constexpr int MAX_SYNTHETIC_CAMERAS = 8;

    static QStringList camera_names();
    // None unless the text is a decimal index of camera_names().
    static std::shared_ptr<Camera> camera(const QString& index_text);
    static std::shared_ptr<Camera> default_camera();
    static std::shared_ptr<Microphone> default_microphone();
    static bool has_camera();
    static bool has_microphone();

    // Whether synthetic cameras and a synthetic microphone stand in for
    // missing devices. Off until set.
    static void set_synthetic(bool cameras, bool microphone);
    static bool synthetic_cameras();
    static bool synthetic_microphone();
    // Grain the synthetic cameras add to their picture, as a camera's sensor
    // would: each pixel is lightened or darkened by up to this much (0 to
    // MAX_GRAIN; 0, the default, gives a clean picture).
    static constexpr int MAX_GRAIN = 64;
    static void set_synthetic_grain(int amplitude);
    static int synthetic_grain();
    // How many synthetic cameras stand in (0 to MAX_SYNTHETIC_CAMERAS; 0 is none at all).
    static void set_synthetic_camera_count(int count);

    // Forgets the devices handed out and turns the synthetic ones off.
    static void reset_for_tests();
};

} // namespace platform::media
