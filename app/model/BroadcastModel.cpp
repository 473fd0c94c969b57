/*
 * Runs the single live publisher: it finds the media server's address, connects, builds a stream
 * fed by the camera and microphone, and publishes while _want_publish is set. Control comes back
 * through events: a successful lookup leads to connect_to_server(), and a successful connect in
 * on_status() sets up the stream and then the shared object. Syncs of that object are copied into
 * BroadcastInfo, and the camera angle goes out through ChatModel. A drop arms a one-tick timer
 * that reconnects only while _want_publish holds. inst() creates the publisher on demand,
 * instance() does not, and reset() ends it.
 */
#include "BroadcastModel.h"

#include "ApiModel.h"
#include "BroadcastApi.h"
#include "BroadcastInfo.h"
#include "ChatModel.h"
#include "LocalStore.h"
#include "Main.h"
#include "orbelApiWrappers/OrbelError.h"
#include "orbelApiWrappers/OrbelRubrics.h"
#include "utils/Hardware.h"

#include "kit/net/BandwidthRule.h"
#include "platform/Clock.h"
#include "platform/IllegalOperationError.h"
#include "platform/Timer.h"
#include "platform/media/Camera.h"
#include "platform/media/Microphone.h"
#include "platform/media/feed/StreamFeed.h"
#include "platform/net/NetworkWatch.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStatusEvent.h"
#include "platform/rtmp/NetStream.h"
#include "platform/rtmp/SharedObject.h"
#include "platform/rtmp/SyncEvent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <cmath>

namespace app {

using platform::rtmp::Amf0Value;

namespace {
// The address of this byte is the key the constructor checks; its value is not read.
const char TOKEN = 0;
const QString CONNECT_SUCCESS = QStringLiteral("NetConnection.Connect.Success");

std::unique_ptr<BroadcastModel>& holder() {
    static std::unique_ptr<BroadcastModel> ptr;
    return ptr;
}

// A member the server may send as a number or as its decimal text.
bool equals(const Amf0Value& value, int n) {
    if (value.is_number())
        return value.to_number() == n;
    // Text must match the plain decimal form: for n = 3, "3" passes but "3.0" does not.
    return value.is_text() && value.text() == QString::number(n);
}

// Converting a NaN or out-of-range double to int is undefined in C++, so such values become 0;
// fractions are cut, 2.9 giving 2.
int integer_of(const Amf0Value& value) {
    const double d = value.to_number();
    return std::isfinite(d) && std::fabs(d) < 2147483647.0 ? static_cast<int>(d) : 0;
}

// False for a missing or null member, so that on_sync() keeps the old title, description, rubric
// and visibility instead of blanking them.
bool given(const Amf0Value& value) {
    return !value.is_undefined() && !value.is_null();
}
} // namespace

BroadcastModel::BroadcastModel(const void* token) {
    if (token != &TOKEN)
        throw platform::IllegalOperationError(
            QStringLiteral("BroadcastModel constructor should not be called from outside"));
    // Has to exist before set_camera(), which uses the rule without a null check.
    _bw_rule = std::make_unique<kit::BandwidthRule>(80000, 10000, 120000, 50000);
    _feed = std::make_unique<platform::media::StreamFeed>();
    set_camera(Hardware::cam());
    _mic = Hardware::mic();
    _conn = std::make_unique<platform::rtmp::NetConnection>();
    // Registered before any connect below, so that its result reaches on_status().
    listen_to_connection(true);
    _reconnect_timer = std::make_unique<platform::Timer>(RECONNECT_DELAY, 1);
    connect(_reconnect_timer.get(), &platform::Timer::tick, this, &BroadcastModel::on_reconnect);
    connect(platform::net::NetworkWatch::instance(), &platform::net::NetworkWatch::default_network_changed,
            this, &BroadcastModel::on_network_changed);
    if (ApiModel::broadcast_api()->server())
        connect_to_server();
    else
        look_up_point();
}

BroadcastModel::~BroadcastModel() {
    // The feed was handed raw pointers, so it is emptied while what they point to is still alive.
    if (_feed) {
        _feed->set_stream(nullptr);
        _feed->attach_camera(nullptr);
        _feed->attach_microphone(nullptr);
    }
    if (_shared)
        _shared->close();
}

BroadcastModel* BroadcastModel::instance() {
    return holder().get();
}

// holder() is filled only after the constructor has returned, so instance() is still null while
// that runs.
BroadcastModel* BroadcastModel::inst() {
    if (!holder()) {
        holder() = std::make_unique<BroadcastModel>(&TOKEN);
        // An angle set before there was a publisher was only stored by send_angle(), so it goes
        // out now; the starting value 0 is not sent.
        if (_angle != 0)
            holder()->send_angle_message();
    }
    return holder().get();
}

void BroadcastModel::set_camera(std::shared_ptr<platform::media::Camera> camera) {
    _cam = std::move(camera);
    // The rule follows the camera: with one it measures, without one it rests.
    _bw_rule->attach(_cam.get());
    if (_cam)
        _bw_rule->start();
    else
        _bw_rule->stop();
}

void BroadcastModel::listen_to_connection(bool on) {
    if (on)
        _conn->add_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, this, &BroadcastModel::on_status);
    else
        _conn->remove_event_listener(platform::rtmp::NetStatusEvent::NET_STATUS, this, &BroadcastModel::on_status);
}

// A connect() that returns false is handled here, a later failure in on_status(). Without an
// address this does nothing and arms no retry.
void BroadcastModel::connect_to_server() {
    const std::optional<QString> server = ApiModel::broadcast_api()->server();
    if (!server)
        return;
    if (!_conn->connect(*server))
        restart_reconnect_timer();
}

// Only while the address is unknown: a later lookup (the chat panel's, say)
// must not tear down a live connection to the same server.
void BroadcastModel::listen_to_lookup(bool on) {
    BroadcastApi* lookup = ApiModel::broadcast_api();
    if (on) {
        lookup->add_event_listener(BroadcastApi::UPDATE_SUCCESS, this, &BroadcastModel::on_lookup_success);
        lookup->add_event_listener(BroadcastApi::UPDATE_FAIL, this, &BroadcastModel::on_lookup_fail);
    } else {
        lookup->remove_event_listener(BroadcastApi::UPDATE_SUCCESS, this, &BroadcastModel::on_lookup_success);
        lookup->remove_event_listener(BroadcastApi::UPDATE_FAIL, this, &BroadcastModel::on_lookup_fail);
    }
}

// The listeners go on before update(), so an answer raised during the call is not missed.
void BroadcastModel::look_up_point() {
    listen_to_lookup(true);
    ApiModel::broadcast_api()->update();
}

void BroadcastModel::on_lookup_success(platform::Event&) {
    listen_to_lookup(false);
    connect_to_server();
}

// The lookup listeners stay registered, so a later successful lookup, whoever asked for it, still
// leads to a connect.
void BroadcastModel::on_lookup_fail(platform::Event&) {
    Main::report(OrbelError::get_error_message(OrbelError::TIMEOUT));
}

void BroadcastModel::on_status(platform::Event& event) {
    const auto* status = dynamic_cast<platform::rtmp::NetStatusEvent*>(&event);
    if (!status)
        return;
    if (status->code() == CONNECT_SUCCESS) {
        _reconnect_timer->stop();
        set_up_stream();
        set_up_shared_object();
        return;
    }
    // Other codes matter only when the connection is down; one reported on a live connection is
    // ignored.
    if (!_conn->connected())
        restart_reconnect_timer();
}

// The timer ticks once, so each failure has to arm it again; the reset gives a full
// RECONNECT_DELAY from the latest one.
void BroadcastModel::restart_reconnect_timer() {
    _reconnect_timer->reset();
    _reconnect_timer->start();
}

// After a drop while not publishing the tick does nothing and arms no further one.
void BroadcastModel::on_reconnect() {
    if (!_conn->connected() && _want_publish)
        connect_to_server();
}

// The old socket may look open long after its network went: a live
// publisher moves to the new one at once, under the same stream name.
void BroadcastModel::on_network_changed() {
    if (!_want_publish)
        return;
    // A pending tick could find the new attempt not yet connected and start another over it.
    _reconnect_timer->stop();
    connect_to_server();
}

void BroadcastModel::set_up_stream() {
    if (!_conn->connected())
        return;
    if (_stream) {
        // The feed lets go of the old stream before it closes; deleteLater() keeps the object
        // alive until control is back in the event loop.
        _feed->set_stream(nullptr);
        _stream->close();
        _stream->deleteLater();
    }
    _stream = new platform::rtmp::NetStream(_conn.get(), this);
    _feed->set_stream(_stream);
    _feed->attach_camera(_cam.get());
    apply_sound();
    // False after init() alone: the stream then stands ready and start_publish() publishes on it.
    if (_want_publish)
        publish();
}

void BroadcastModel::publish() {
    const std::optional<QString> name = ApiModel::broadcast_api()->stream_name();
    if (_stream && name)
        _stream->publish(*name, QStringLiteral("live"));
}

void BroadcastModel::apply_sound() {
    if (!_stream)
        return;
    // A null microphone stands for mute, so the setting can change on a running stream without
    // setting it up again.
    _feed->attach_microphone(LocalStore::mute() ? nullptr : _mic.get());
}

// The object and its SYNC listener are made once; after a reconnect the same object only joins the
// connection again.
void BroadcastModel::set_up_shared_object() {
    if (!_shared) {
        _shared = platform::rtmp::SharedObject::get_remote(SYNC_NAME, _conn->uri(), false);
        if (!_shared)
            return;  // the broadcast then runs without server state
        _shared->add_event_listener(platform::rtmp::SyncEvent::SYNC, this, &BroadcastModel::on_sync);
    }
    _shared->connect(_conn.get());
}

// notify_update() can run up to three times for one sync: once for each of the two moderation
// states and once at the end.
void BroadcastModel::on_sync(platform::rtmp::SyncEvent&) {
    const Amf0Value& data = _shared->data();
    const Amf0Value& obj = data["objData"];
    const Amf0Value& visible = obj["visible"];
    if (given(visible))
        BroadcastInfo::visible = integer_of(visible);
    if (given(obj["title"]))
        BroadcastInfo::title = obj["title"].to_text();
    if (given(obj["description"]))
        BroadcastInfo::description = obj["description"].to_text();
    const Amf0Value& rubric = obj["rubric_name"];
    if (given(rubric))
        BroadcastInfo::rubric = OrbelRubrics::rubric_by_name(rubric.is_text() ? rubric.text() : QString());
    if (equals(obj["moderated"], 3) && equals(obj["password_set_by"], 2)) {
        BroadcastInfo::status = OrbelBroadcastState::MODERATED_PASS;
        BroadcastInfo::notify_update();
    }
    // Checked after the password state, so MODERATED_BAD wins when both conditions hold.
    if (equals(obj["broadcastBanned"], 1)) {
        BroadcastInfo::status = OrbelBroadcastState::MODERATED_BAD;
        BroadcastInfo::notify_update();
    }
    if (equals(obj["broadcastDelete"], 1)) {
        BroadcastInfo::handle_delete();
        return;
    }
    // Empty data leaves the count alone, while data without onliners sets it to 0.
    if (!data.members().empty()) {
        const Amf0Value& onliners = data["onliners"];
        const int count = given(onliners) ? integer_of(onliners) : 0;
        if (count != BroadcastInfo::onliners) {
            send_angle_message();
            BroadcastInfo::onliners = count;
        }
    }
    BroadcastInfo::notify_update();
}

// Sends one compact JSON line such as {"angle":90,"rnd":4711}. ChatModel::on_message() knows the
// user's own echo by its braces and the rnd member and drops it, so both must stay.
void BroadcastModel::send_angle_message() {
    const QJsonObject message{{QStringLiteral("angle"), _angle},
                              {QStringLiteral("rnd"), int(QRandomGenerator::global()->bounded(1000000))}};
    ChatModel::inst()->send_msg(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Creating the publisher is enough: its constructor connects or looks up the address, and nothing
// is published yet.
void BroadcastModel::init() {
    inst();
}

void BroadcastModel::start_publish() {
    BroadcastModel* self = inst();
    // Set before the stream is set up, because set_up_stream() reads it to decide whether to
    // publish.
    self->_want_publish = true;
    // The span counts from this request, so time spent connecting is part of duration().
    self->_start_time_ms = platform::Clock::now_ms();
    if (self->_conn->connected()) {
        if (self->_stream)
            self->publish();
        else
            self->set_up_stream();
        return;
    }
    // do_stop_publish() took the status listener off; without it a successful connect would set up
    // no stream.
    self->listen_to_connection(true);
    if (ApiModel::broadcast_api()->server())
        self->connect_to_server();
    else
        self->look_up_point();  // no address yet: publishing follows the connect
}

// Uses instance(), so a stop does not create a publisher.
void BroadcastModel::stop_publish() {
    if (BroadcastModel* self = instance())
        self->do_stop_publish();
}

void BroadcastModel::do_stop_publish() {
    // Only a running span counts: a second stop, or one while not publishing, adds nothing.
    if (_start_time_ms && _want_publish)
        _duration_sec += int((platform::Clock::now_ms() - *_start_time_ms) / 1000);
    // A stopped broadcast does not come back by itself, stream or no stream.
    _want_publish = false;
    _reconnect_timer->stop();
    if (_stream) {
        _feed->set_stream(nullptr);
        _feed->attach_camera(nullptr);
        _feed->attach_microphone(nullptr);
        _stream->close();
        _stream->deleteLater();
        _stream = nullptr;
    }
    // Taken off before the close, which could otherwise reach on_status() and arm the reconnect
    // timer again.
    listen_to_connection(false);
    _conn->close();
}

void BroadcastModel::reset() {
    // Emptied first, so code run by the closing steps below no longer finds this publisher through
    // instance(). The angle is class-wide and stays.
    std::unique_ptr<BroadcastModel> self = std::move(holder());
    if (!self)
        return;
    self->do_stop_publish();
    self->_duration_sec = 0;
    self->set_camera(nullptr);
    self->_mic.reset();
    self->_conn->close();
    // The object lives on until its deferred deletion, and a lookup answered in between would make
    // it connect again.
    self->listen_to_lookup(false);
    self->_reconnect_timer->stop();
    // reset() may come from inside one of the publisher's own events.
    self.release()->deleteLater();
}

void BroadcastModel::send_angle(int angle) {
    _angle = angle;
    if (BroadcastModel* self = instance())
        self->send_angle_message();
}

// Applies the current mute setting; without a stream nothing happens now, and set_up_stream()
// reads the setting later.
void BroadcastModel::init_sound() {
    inst()->apply_sound();
}

// Only the feed loses the camera; _cam keeps it, so attach_cam() can put it back.
void BroadcastModel::remove_cam() {
    if (BroadcastModel* self = instance())
        self->_feed->attach_camera(nullptr);
}

void BroadcastModel::attach_cam() {
    BroadcastModel* self = instance();
    if (self && self->_cam && self->_stream)
        self->_feed->attach_camera(self->_cam.get());
}

// Low bandwidth replaces the running rule with a fixed camera setting. Turning it off restarts the
// rule but does not itself undo that setting.
void BroadcastModel::set_low_bw(bool low) {
    BroadcastModel* self = inst();
    if (low) {
        self->_bw_rule->stop();
        if (self->_cam)
            self->_cam->set_quality(LOW_BW, 0);
        return;
    }
    self->_bw_rule->start();
}

// Finished spans plus the running one, in whole seconds: 90 s stored and 30500 ms running give
// 120. Each span is cut to whole seconds on its own.
int BroadcastModel::duration() {
    BroadcastModel* self = inst();
    if (!self->_start_time_ms)
        return 0;
    const qint64 running_ms = self->_want_publish ? platform::Clock::now_ms() - *self->_start_time_ms : 0;
    return self->_duration_sec + int(running_ms / 1000);
}

int BroadcastModel::conn_quality() {
    BroadcastModel* self = inst();
    if (!self->_conn || !self->_conn->connected())
        return 0;
    const double fps = Hardware::fps();
    if (fps <= 0)
        return 0;
    // The rate the link carries now against the camera's limit: a narrower
    // link costs picture rather than frames, and shows here all the same.
    const platform::media::AdaptiveRate& rate = self->_feed->rate();
    // The link's share scales the frame share: 15 of 30 fps with the limit at half the ceiling
    // gives 100 * 0.5 * 0.5 = 25. An unreduced rate counts as 1.
    const double link = rate.reduced() ? double(rate.limit_bytes_per_s()) / rate.ceiling_bytes_per_s() : 1.0;
    return std::min(100, int(100.0 * Hardware::curr_fps() / fps * link));
}

// Unlike reset(), this destroys the publisher at once and clears the angle too.
void BroadcastModel::reset_for_tests() {
    holder().reset();
    _angle = 0;
}

} // namespace app
