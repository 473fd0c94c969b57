#include "HeadlessRun.h"

#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastModel.h"
#include "utils/Hardware.h"

#include "platform/Timer.h"
#include "platform/media/Camera.h"
#include "platform/media/Microphone.h"
#include "platform/media/feed/StreamFeed.h"
#include "platform/rtmp/NetStream.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace app {

namespace {
// The p-th percentile of the latencies, in ms; 0 without any.
double percentile_ms(std::vector<long long> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return double(values[i]) / 1000.0;
}
} // namespace

HeadlessRun::HeadlessRun(QString login, QString password, int seconds)
    : _login(std::move(login)), _password(std::move(password)), _seconds(seconds),
      _tick(std::make_unique<platform::Timer>(1000, 0)) {
    connect(_tick.get(), &platform::Timer::tick, this, &HeadlessRun::on_tick);
}

HeadlessRun::~HeadlessRun() = default;

void HeadlessRun::start() {
    ApiModel::add_event_listener(ApiModel::LOGIN_SUCCESS, this, &HeadlessRun::on_login_success);
    ApiModel::add_event_listener(ApiModel::LOGIN_WRONG, this, &HeadlessRun::on_login_refused);
    ApiModel::add_event_listener(ApiModel::PASS_WRONG, this, &HeadlessRun::on_login_refused);
    ApiModel::login(_login, _password);
    // Whatever else ends the attempt shows in the log; the run gives up after its time.
    _tick->start();
}

void HeadlessRun::on_login_success(platform::Event&) {
    ApiModel::remove_event_listener(ApiModel::LOGIN_SUCCESS, this, &HeadlessRun::on_login_success);
    ApiModel::broadcast_api()->update();
    BroadcastModel::start_publish();
    _publishing = true;
    _elapsed = 0;
    std::printf("second video_bytes audio_bytes fps dropped queued_ms latency_p50_ms latency_p95_ms\n");
    std::fflush(stdout);
}

void HeadlessRun::on_login_refused(platform::Event& event) {
    std::fprintf(stderr, "orbel-broadcast: login refused (%s)\n", qPrintable(event.type()));
    finish(1);
}

void HeadlessRun::on_tick() {
    ++_elapsed;
    BroadcastModel* publisher = BroadcastModel::instance();
    if (_publishing && publisher && publisher->feed()) {
        platform::media::StreamFeed* feed = publisher->feed();
        const auto& f = feed->figures();
        std::vector<long long> latencies;
        for (qint64 us : feed->take_latencies_us())
            latencies.push_back(us);
        platform::rtmp::NetStream* stream = publisher->stream();
        std::printf("%d %lld %lld %.1f %lld %u %.1f %.1f\n", _elapsed, f.video_bytes - _last_video_bytes,
                    f.audio_bytes - _last_audio_bytes, Hardware::curr_fps(), f.video_frames_dropped - _last_dropped,
                    stream ? stream->queued_media_ms() : 0u, percentile_ms(latencies, 0.5),
                    percentile_ms(latencies, 0.95));
        std::fflush(stdout);
        _last_video_bytes = f.video_bytes;
        _last_audio_bytes = f.audio_bytes;
        _last_dropped = f.video_frames_dropped;
    }
    if (_elapsed >= _seconds)
        finish(_publishing ? 0 : 1);
}

void HeadlessRun::finish(int exit_code) {
    _tick->stop();
    BroadcastModel::stop_publish();
    _exit_code = exit_code;
    emit finished();
}

} // namespace app
