#include "HeadlessRun.h"

#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastModel.h"
#include "utils/Hardware.h"

#include "platform/Timer.h"
#include "platform/media/Camera.h"
#include "platform/media/Microphone.h"
#include "platform/media/feed/StreamFeed.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStatusEvent.h"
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

void HeadlessRun::fix_rate(int limit_bytes_per_s, int quality) {
    _fixed_limit = limit_bytes_per_s;
    _fixed_quality = quality;
}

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
    BroadcastModel::init();
    if (_fixed_limit >= 0 || _fixed_quality >= 0) {
        BroadcastModel::set_low_bw(true);  // the rule rests; the run's own figures hold
        if (platform::media::Camera* camera = Hardware::cam().get()) {
            const int limit = _fixed_limit >= 0 ? _fixed_limit : camera->limit_bytes_per_s();
            const int quality = _fixed_quality >= 0 ? _fixed_quality : camera->quality();
            // A measurement already under way still applies its result when it
            // arrives: the run's figures are set again over it.
            connect(camera, &platform::media::Camera::quality_changed, this,
                    [camera, limit, quality] { camera->set_quality(limit, quality); });
            camera->set_quality(limit, quality);
        }
    }
    // Publishing starts on an open connection, so that the time to the
    // server's answer is the publish itself.
    platform::rtmp::NetConnection* conn = BroadcastModel::instance()->connection();
    if (conn->connected())
        go_live();
    else
        conn->add_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, this, &HeadlessRun::on_connection_status);
}

void HeadlessRun::on_connection_status(platform::Event&) {
    BroadcastModel* publisher = BroadcastModel::instance();
    if (_publishing || !publisher || !publisher->connection()->connected())
        return;
    publisher->connection()->remove_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, this,
                                                   &HeadlessRun::on_connection_status);
    go_live();
}

void HeadlessRun::go_live() {
    _publish_requested.start();
    BroadcastModel::start_publish();
    if (platform::rtmp::NetStream* stream = BroadcastModel::instance()->stream())
        stream->add_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, this, &HeadlessRun::on_stream_status);
    _publishing = true;
    _elapsed = 0;
    std::printf("second video_bytes audio_bytes fps dropped queued_ms latency_p50_ms latency_p95_ms limit\n");
    std::fflush(stdout);
}

void HeadlessRun::on_stream_status(platform::Event& event) {
    const auto* status = dynamic_cast<platform::rtmp::NetStatusEvent*>(&event);
    if (!status || status->code() != QLatin1String("NetStream.Publish.Start") || !_publish_requested.isValid())
        return;
    std::printf("# publish_start_ms %.3f\n", double(_publish_requested.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    _publish_requested.invalidate();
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
        _run_latencies_us.insert(_run_latencies_us.end(), latencies.begin(), latencies.end());
        platform::rtmp::NetStream* stream = publisher->stream();
        std::printf("%d %lld %lld %.1f %lld %u %.1f %.1f %d\n", _elapsed, f.video_bytes - _last_video_bytes,
                    f.audio_bytes - _last_audio_bytes, Hardware::curr_fps(), f.video_frames_dropped - _last_dropped,
                    stream ? stream->queued_media_ms() : 0u, percentile_ms(latencies, 0.5),
                    percentile_ms(latencies, 0.95), feed->rate().limit_bytes_per_s());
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
    if (_publishing) {
        std::printf("# latency_run_ms p50 %.2f p95 %.2f frames %zu\n", percentile_ms(_run_latencies_us, 0.5),
                    percentile_ms(_run_latencies_us, 0.95), _run_latencies_us.size());
        std::fflush(stdout);
    }
    BroadcastModel::stop_publish();
    _exit_code = exit_code;
    emit finished();
}

} // namespace app
