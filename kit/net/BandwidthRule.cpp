/*
 * Steers a camera's bandwidth limit from a timer and an asynchronous measurement. Each tick leads
 * to check(), whose callbacks hand the rate, or the fallback on an error, to apply(); next_limit()
 * decides whether the limit moves, and set_camera_limit() passes it on. The camera is held weakly:
 * without one, nothing is measured or sent.
 */
#include "BandwidthRule.h"

#include "DownloadBwChecker.h"

#include "kit/defer/DeferValue.h"
#include "platform/Diagnostics.h"
#include "platform/Timer.h"
#include "platform/media/Camera.h"

#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace kit {

BandwidthRule::BandwidthRule(int bw, int min_bw, int max_bw, int def_bw)
    : _bw(bw), _min_bw(min_bw), _max_bw(max_bw), _def_bw(def_bw),
      _check_timer(std::make_unique<platform::Timer>(CHECK_DELAY, 0)) {
    connect(_check_timer.get(), &platform::Timer::tick, this, &BandwidthRule::check);
}

BandwidthRule::~BandwidthRule() = default;

void BandwidthRule::attach(platform::media::Camera* camera) {
    _camera = camera;
    set_camera_limit();
}

void BandwidthRule::start() {
    check();
    _check_timer->start();
    set_camera_limit();
}

void BandwidthRule::stop() {
    _check_timer->stop();
}

bool BandwidthRule::running() const {
    return _check_timer->running();
}

void BandwidthRule::check() {
    platform::Diagnostics::write({QStringLiteral("handle_check"), QStringLiteral("bw = %1").arg(_bw)});
    if (!_camera)
        return;
    // The rule may go before the measurement ends: the callbacks hold it weakly.
    QPointer<BandwidthRule> self(this);
    DownloadBwChecker::run()->when(
        [self](const QVariant& result) {
            // A result without the key reads as 0 and so ends at the lower bound.
            const double rate = result.toMap().value(QStringLiteral("bandwidth")).toDouble();
            platform::Diagnostics::write({QStringLiteral("handle_result"), QString::number(rate, 'f', 1)});
            if (self)
                self->apply(rate);
            return QVariant();
        },
        [self](const QVariant& error) {
            platform::Diagnostics::write({QStringLiteral("handle_error"), json_text(error)});
            // The fallback takes the same path as a rate, so the bounds and the tolerance apply to
            // it too.
            if (self)
                self->apply(self->_def_bw);
            return QVariant();
        });
}

int BandwidthRule::next_limit(int current_bw, double rate, int min_bw, int max_bw) {
    // NaN passes through std::clamp unchanged and has no int value, so it is caught first;
    // infinity becomes max_bw. std::clamp needs min_bw <= max_bw.
    const double clamped = std::isnan(rate) ? min_bw : std::clamp(rate, double(min_bw), double(max_bw));
    // The tolerance is 5% of the new value, not of the current one. From 60000, a rate of 62000
    // differs by 2000, within 3100, and changes nothing; 64000 differs by 4000, over 3200, and is
    // taken.
    if (std::fabs(clamped - current_bw) <= clamped * 0.05)
        return current_bw;
    return static_cast<int>(clamped);
}

void BandwidthRule::apply(double rate) {
    const int next = next_limit(_bw, rate, _min_bw, _max_bw);
    if (next == _bw)
        return;
    _bw = next;
    set_camera_limit();
}

void BandwidthRule::set_camera_limit() {
    if (_camera)
        _camera->set_quality(_bw, _q);
}

} // namespace kit
