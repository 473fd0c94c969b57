#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>

namespace platform {
class Timer;
namespace media {
class Camera;
}
} // namespace platform

namespace kit {

// Lets a camera's bandwidth limit follow the network: a download is timed on
// start() and every CHECK_DELAY, and the limit becomes the measured rate, held
// between the bounds, with picture quality DEF_Q. A failed measurement sets
// the fallback. Changes under 5% are not applied.
class BandwidthRule : public QObject {
    Q_OBJECT
public:
    static constexpr int DEF_Q = 95;
    static constexpr int DEF_BW = 60000;     // bytes per second
    static constexpr int MIN_BW = 10000;     // bytes per second
    static constexpr int MAX_BW = 120000;    // bytes per second
    static constexpr int CHECK_DELAY = 120000;  // ms

    explicit BandwidthRule(int bw = DEF_BW, int min_bw = MIN_BW, int max_bw = MAX_BW, int def_bw = DEF_BW);
    ~BandwidthRule() override;

    void attach(platform::media::Camera* camera);
    void start();
    // Stops the periodic measurement; one under way still applies its result.
    void stop();

    int bw() const { return _bw; }
    bool running() const;

    // The limit that a measured rate leads to: the rate held between the
    // bounds, without its fraction, unless it lies within 5% of the limit now.
    static int next_limit(int current_bw, double rate, int min_bw, int max_bw);

private:
    void check();
    void apply(double rate);
    void set_camera_limit();

    QPointer<platform::media::Camera> _camera;
    int _bw;
    int _min_bw;
    int _max_bw;
    int _def_bw;
    int _q = DEF_Q;
    std::unique_ptr<platform::Timer> _check_timer;
};

} // namespace kit
