#pragma once

#include "platform/Event.h"
#include "platform/rtmp/NetConnection.h"
#include "platform/rtmp/NetStream.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

namespace kit {
class BandwidthRule;
}
namespace platform {
class Timer;
namespace media {
class Camera;
class Microphone;
class StreamFeed;
} // namespace media
namespace rtmp {
class NetConnection;
class SharedObject;
class SyncEvent;
} // namespace rtmp
} // namespace platform

namespace app {

// The live publisher: publishes the camera and microphone to the media
// server under the looked-up stream name, reconnects after a drop while the
// user wants to publish, and writes what the server's shared object reports
// into BroadcastInfo. One instance, made by the first creating operation and
// ended by reset(); the orientation angle is class-wide and outlives it.
class BroadcastModel : public QObject {
    Q_OBJECT
public:
    static constexpr int RECONNECT_DELAY = 5000;  // ms
    static constexpr int LOW_BW = 10000;          // bytes per second, quality 0
    static inline const QString SYNC_NAME = QStringLiteral("broadcastSyncData");

    // Only the model itself constructs; anything else fails.
    explicit BroadcastModel(const void* token);
    ~BroadcastModel() override;

    static void init();
    static void start_publish();
    static void stop_publish();
    static void reset();
    // Stores the angle (degrees: 0, 90 or -90); with a publisher, tells the viewers.
    static void send_angle(int angle);
    static int angle() { return _angle; }
    static void init_sound();
    static void remove_cam();
    static void attach_cam();
    static void set_low_bw(bool low);
    static int duration();
    static int conn_quality();

    // The publisher now, none before the first creating operation (tests, the headless run).
    static BroadcastModel* instance();
    platform::rtmp::NetConnection* connection() const { return _conn.get(); }
    platform::rtmp::NetStream* stream() const { return _stream; }
    platform::media::StreamFeed* feed() const { return _feed.get(); }
    bool want_publish() const { return _want_publish; }

    static void reset_for_tests();

private:
    static BroadcastModel* inst();

    void connect_to_server();
    void listen_to_lookup(bool on);
    void look_up_point();
    void on_lookup_success(platform::Event& event);
    void on_lookup_fail(platform::Event& event);
    void on_status(platform::Event& event);
    void on_reconnect();
    void restart_reconnect_timer();
    void set_up_stream();
    void set_up_shared_object();
    void on_sync(platform::rtmp::SyncEvent& event);
    void publish();
    void do_stop_publish();
    void apply_sound();
    void send_angle_message();
    void listen_to_connection(bool on);
    void set_camera(std::shared_ptr<platform::media::Camera> camera);

    static inline int _angle = 0;

    std::shared_ptr<platform::media::Camera> _cam;
    std::shared_ptr<platform::media::Microphone> _mic;
    std::unique_ptr<kit::BandwidthRule> _bw_rule;
    std::unique_ptr<platform::rtmp::NetConnection> _conn;
    QPointer<platform::rtmp::NetStream> _stream;
    std::unique_ptr<platform::media::StreamFeed> _feed;
    std::shared_ptr<platform::rtmp::SharedObject> _shared;
    std::unique_ptr<platform::Timer> _reconnect_timer;
    bool _want_publish = false;
    int _duration_sec = 0;
    std::optional<qint64> _start_time_ms;
};

} // namespace app
