/*
 * Drives one timed broadcast from events: start() logs in, on_login_success() wires up the
 * listeners and asks for the publish, and the connection and stream handlers keep _on_air in step
 * with what the server last said. A one-second tick prints the figures and, when the time is up,
 * judges the run by _on_air. Every ending goes through finish(), directly for success or by way of
 * fail() for an error, and _ended lets only the first of them count. _publishing splits the run
 * into a login phase and a broadcast phase, and decides how much finish() has to report and undo.
 */
#include "HeadlessRun.h"

#include "Main.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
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

using platform::rtmp::NetStatusEvent;

namespace {
const QString CONNECT_SUCCESS = QStringLiteral("NetConnection.Connect.Success");
const QString PUBLISH_START = QStringLiteral("NetStream.Publish.Start");
const QString BAD_NAME = QStringLiteral("NetStream.Publish.BadName");

// The p-th percentile of the latencies, in ms; 0 without any.
double percentile_ms(std::vector<long long> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: adding 0.5 before the cast rounds to the closest index. With four samples, p
    // 0.95 gives 0.95 * 3 + 0.5 = 3.35, so index 3, the largest. The samples are in microseconds,
    // hence the division below.
    const std::size_t i = std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return double(values[i]) / 1000.0;
}

// An event of another kind gives an empty code, which equals none of the constants above.
QString code_of(const platform::Event& event) {
    const auto* status = dynamic_cast<const NetStatusEvent*>(&event);
    return status ? status->code() : QString();
}
} // namespace

HeadlessRun::HeadlessRun(QString login, QString password, int seconds)
    : _login(std::move(login)), _password(std::move(password)), _seconds(seconds),
      _tick(std::make_unique<platform::Timer>(1000, 0)) {
    connect(_tick.get(), &platform::Timer::tick, this, &HeadlessRun::on_tick);
}

HeadlessRun::~HeadlessRun() {
    // The sink set in start() captures this, so it must not outlive the run.
    Main::set_report_sink({});
}

// Only stores the figures: fix_camera_rate() reads them once, when the login succeeds, so a later
// call changes nothing.
void HeadlessRun::fix_rate(int limit_bytes_per_s, int quality) {
    _fixed_limit = limit_bytes_per_s;
    _fixed_quality = quality;
}

void HeadlessRun::start() {
    // Whatever a window would show in its error overlay ends this run: there is nobody to press OK.
    Main::set_report_sink([this](const QString& message) { fail(message); });
    ApiModel::add_event_listener(ApiModel::LOGIN_SUCCESS, this, &HeadlessRun::on_login_success);
    ApiModel::add_event_listener(ApiModel::LOGIN_WRONG, this, &HeadlessRun::on_login_refused);
    ApiModel::add_event_listener(ApiModel::PASS_WRONG, this, &HeadlessRun::on_login_refused);
    // Before the login: an empty login is refused inside login() itself.
    _tick->start();
    ApiModel::login(_login, _password);
}

void HeadlessRun::on_login_success(platform::Event&) {
    // One success is enough: a second would go through the set-up again and reset _elapsed in
    // mid-broadcast.
    ApiModel::remove_event_listener(ApiModel::LOGIN_SUCCESS, this, &HeadlessRun::on_login_success);
    BroadcastModel::init();
    fix_camera_rate();
    // The chat as the chat panel connects it: the angle messages the publisher queues leave through it.
    BroadcastApi* lookup = ApiModel::broadcast_api();
    // chat() may still be empty here: the listener catches a chat that comes with a later lookup,
    // the check below takes one already known.
    lookup->add_event_listener(BroadcastApi::UPDATE_SUCCESS, this, &HeadlessRun::on_lookup_success);
    if (lookup->chat())
        ChatModel::inst()->set_server(*lookup->chat());
    // Around the publisher's own handler: first to time the publish it sends
    // on the open connection, last to find the stream it made.
    platform::rtmp::NetConnection* conn = BroadcastModel::instance()->connection();
    conn->add_event_listener(NetStatusEvent::NET_STATUS, this, &HeadlessRun::on_connect_begins, 1);
    conn->add_event_listener(NetStatusEvent::NET_STATUS, this, &HeadlessRun::on_connection_status, -1);
    // With the connection already open there is no connect status to wait for, so the timing
    // starts here instead of in on_connect_begins().
    if (conn->connected())
        _publish_requested.start();
    // The wish to publish stands from the start, so a media server that is
    // down now is tried again every reconnect delay.
    _publishing = true;
    // The time spent logging in is not counted: with _seconds at 60 and a login after five ticks,
    // the broadcast still gets 60 ticks of its own.
    _elapsed = 0;
    std::printf("second video_bytes audio_bytes fps dropped queued_ms latency_p50_ms latency_p95_ms limit\n");
    std::fflush(stdout);
    BroadcastModel::start_publish();
    // On an open connection the stream may exist already, with no connection status to announce
    // it.
    follow_stream();
}

void HeadlessRun::fix_camera_rate() {
    if (_fixed_limit < 0 && _fixed_quality < 0)
        return;
    BroadcastModel::set_low_bw(true); // the rule rests; the run's own figures hold
    if (platform::media::Camera* camera = Hardware::cam().get()) {
        // A figure left at -1 is filled from the camera as it is now: fix_rate(50000, -1) sets the
        // limit to 50000 and keeps the present quality. Both are captured by value below, so later
        // changes to the camera do not shift them.
        const int limit = _fixed_limit >= 0 ? _fixed_limit : camera->limit_bytes_per_s();
        const int quality = _fixed_quality >= 0 ? _fixed_quality : camera->quality();
        // A measurement already under way still applies its result when it
        // arrives: the run's figures are set again over it.
        connect(camera, &platform::media::Camera::quality_changed, this,
                [camera, limit, quality] { camera->set_quality(limit, quality); });
        camera->set_quality(limit, quality);
    }
}

void HeadlessRun::on_lookup_success(platform::Event&) {
    if (const std::optional<QString>& chat = ApiModel::broadcast_api()->chat())
        ChatModel::inst()->set_server(*chat);
}

// Restarts the clock on each successful connect, so after a reconnect the printed time is that of
// the new publish.
void HeadlessRun::on_connect_begins(platform::Event& event) {
    if (code_of(event) == CONNECT_SUCCESS)
        _publish_requested.start();
}

void HeadlessRun::on_connection_status(platform::Event& event) {
    BroadcastModel* publisher = BroadcastModel::instance();
    if (!publisher)
        return;
    if (publisher->connection()->connected()) {
        follow_stream();
        return;
    }
    // Only the fall from the air is recorded here: failed reconnects that follow do not overwrite
    // its cause, and a connection that never opened leaves no status.
    if (_on_air) {
        _on_air = false;
        _off_air_status = code_of(event);
    }
}

void HeadlessRun::follow_stream() {
    BroadcastModel* publisher = BroadcastModel::instance();
    platform::rtmp::NetStream* stream = publisher ? publisher->stream() : nullptr;
    // Several handlers call this, so a stream already followed is left alone and does not get the
    // listener twice. _stream is a QPointer and reads as null once the old stream is destroyed,
    // which the check below relies on.
    if (!stream || stream == _stream)
        return;
    if (_stream)
        _stream->remove_event_listener(NetStatusEvent::NET_STATUS, this, &HeadlessRun::on_stream_status);
    _stream = stream;
    _stream->add_event_listener(NetStatusEvent::NET_STATUS, this, &HeadlessRun::on_stream_status);
}

void HeadlessRun::on_stream_status(platform::Event& event) {
    const auto* status = dynamic_cast<NetStatusEvent*>(&event);
    if (!status)
        return;
    const QString code = status->code();
    if (code == PUBLISH_START) {
        _on_air = true;
        _was_on_air = true;
        // Invalidated after printing, so a timed request yields one line at most, even if the
        // status comes again.
        if (_publish_requested.isValid()) {
            std::printf("# publish_start_ms %.3f\n", double(_publish_requested.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
            _publish_requested.invalidate();
        }
        return;
    }
    // The publisher does not publish again under a refused name: nothing is gained by waiting.
    if (code == BAD_NAME) {
        fail(QStringLiteral("the media server refused the publish (%1)").arg(code));
        return;
    }
    // Other errors end the on-air state but not the run: on_tick() judges at the end, so a stream
    // that starts again in time still counts.
    if (status->level() == QLatin1String("error")) {
        _on_air = false;
        _off_air_status = code;
    }
}

void HeadlessRun::on_login_refused(platform::Event& event) {
    fail(event.type() == ApiModel::PASS_WRONG ? QStringLiteral("login refused: wrong password")
                                              : QStringLiteral("login refused: no such login"));
}

void HeadlessRun::on_tick() {
    ++_elapsed;
    print_figures();
    if (_elapsed < _seconds)
        return;
    if (_on_air) {
        finish(0);
        return;
    }
    // Without _publishing the login never succeeded; after that, _was_on_air tells a lost stream
    // from one that never started.
    if (!_publishing)
        fail(QStringLiteral("no login within %1 s").arg(_seconds));
    else if (_was_on_air)
        fail(QStringLiteral("the stream went off the air (%1) and did not come back")
                 .arg(_off_air_status.isEmpty() ? QStringLiteral("no status") : _off_air_status));
    else
        fail(QStringLiteral("the stream never reached %1 in %2 s%3")
                 .arg(PUBLISH_START)
                 .arg(_seconds)
                 .arg(_off_air_status.isEmpty() ? QString()
                                                : QStringLiteral(" (last: %1)").arg(_off_air_status)));
}

void HeadlessRun::print_figures() {
    BroadcastModel* publisher = BroadcastModel::instance();
    if (!_publishing || !publisher || !publisher->feed())
        return;
    platform::media::StreamFeed* feed = publisher->feed();
    const auto& f = feed->figures();
    std::vector<long long> latencies;
    // The second's samples serve twice: for this line's percentiles and, added to the run's store,
    // for the summary in finish(), which cannot be worked out from per-second percentiles.
    for (qint64 us : feed->take_latencies_us())
        latencies.push_back(us);
    _run_latencies_us.insert(_run_latencies_us.end(), latencies.begin(), latencies.end());
    platform::rtmp::NetStream* stream = publisher->stream();
    // The feed's running totals are printed as differences from the last line: 65000 video bytes
    // after 40000 gives 25000. A tick without a feed prints nothing and leaves the marks alone, so
    // the next line covers the gap as well.
    std::printf("%d %lld %lld %.1f %lld %u %.1f %.1f %d\n", _elapsed, f.video_bytes - _last_video_bytes,
                f.audio_bytes - _last_audio_bytes, Hardware::curr_fps(),
                f.video_frames_dropped - _last_dropped, stream ? stream->queued_media_ms() : 0u,
                percentile_ms(latencies, 0.5), percentile_ms(latencies, 0.95), feed->rate().limit_bytes_per_s());
    std::fflush(stdout);
    _last_video_bytes = f.video_bytes;
    _last_audio_bytes = f.audio_bytes;
    _last_dropped = f.video_frames_dropped;
}

void HeadlessRun::fail(const QString& reason) {
    if (_ended)
        return;
    // Set before finish(), because a receiver of finished() may read failure().
    _failure = reason;
    std::fprintf(stderr, "orbel-broadcast: %s\n", qPrintable(reason));
    std::fflush(stderr);
    finish(1);
}

void HeadlessRun::finish(int exit_code) {
    if (_ended)
        return;
    // Set first, since the calls below may report an error and come back through fail(); that must
    // not replace the result or emit finished() twice.
    _ended = true;
    _exit_code = exit_code;
    _tick->stop();
    if (_publishing) {
        std::printf("# latency_run_ms p50 %.2f p95 %.2f frames %zu\n", percentile_ms(_run_latencies_us, 0.5),
                    percentile_ms(_run_latencies_us, 0.95), _run_latencies_us.size());
        std::fflush(stdout);
    }
    // Comes before stop_publish(), so that statuses raised by the closing do not reach this run's
    // handlers.
    stop_listening();
    BroadcastModel::stop_publish();
    if (_publishing)
        ChatModel::inst()->disconnect();
    emit finished();
}

void HeadlessRun::stop_listening() {
    ApiModel::remove_event_listener(ApiModel::LOGIN_SUCCESS, this, &HeadlessRun::on_login_success);
    ApiModel::remove_event_listener(ApiModel::LOGIN_WRONG, this, &HeadlessRun::on_login_refused);
    ApiModel::remove_event_listener(ApiModel::PASS_WRONG, this, &HeadlessRun::on_login_refused);
    // The listeners below are added only in on_login_success(), which also sets _publishing.
    if (!_publishing)
        return;
    ApiModel::broadcast_api()->remove_event_listener(BroadcastApi::UPDATE_SUCCESS, this,
                                                     &HeadlessRun::on_lookup_success);
    if (_stream)
        _stream->remove_event_listener(NetStatusEvent::NET_STATUS, this, &HeadlessRun::on_stream_status);
    if (BroadcastModel* publisher = BroadcastModel::instance()) {
        publisher->connection()->remove_event_listener(NetStatusEvent::NET_STATUS, this,
                                                       &HeadlessRun::on_connect_begins);
        publisher->connection()->remove_event_listener(NetStatusEvent::NET_STATUS, this,
                                                       &HeadlessRun::on_connection_status);
    }
}

} // namespace app
