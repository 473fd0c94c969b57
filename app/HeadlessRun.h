#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

namespace platform {
class Event;
class Timer;
namespace rtmp {
class NetStream;
}
} // namespace platform

namespace app {

// Goes live without a window: logs in through the same models as the login
// screen, publishes from the configured sources for a number of seconds and
// prints one line of figures per second, then asks the application to end.
// A run that is not on the air at its end, or that meets an error a user would
// have been shown, ends with exit code 1 and says why on standard error; a
// fatal error ends it at once.
class HeadlessRun : public QObject {
    Q_OBJECT
public:
    HeadlessRun(QString login, QString password, int seconds);

    // Fixes the camera's bandwidth limit (bytes per second) and picture
    // quality for the run instead of the bandwidth rule's; -1 keeps either.
    void fix_rate(int limit_bytes_per_s, int quality);
    ~HeadlessRun() override;

    void start();
    bool ended() const { return _ended; }
    int exit_code() const { return _exit_code; }
    // What the run said on standard error when it failed, else "".
    const QString& failure() const { return _failure; }

signals:
    // Once, when the run has ended (possibly inside start()).
    void finished();

private:
    void on_login_success(platform::Event& event);
    void on_login_refused(platform::Event& event);
    void on_lookup_success(platform::Event& event);
    void on_connect_begins(platform::Event& event);
    void on_connection_status(platform::Event& event);
    void on_stream_status(platform::Event& event);
    void follow_stream();
    void fix_camera_rate();
    void on_tick();
    void print_figures();
    void fail(const QString& reason);
    void finish(int exit_code);
    void stop_listening();

    QString _login;
    QString _password;
    int _seconds = 0;
    int _elapsed = 0;
    int _exit_code = 0;
    int _fixed_limit = -1;
    int _fixed_quality = -1;
    QElapsedTimer _publish_requested; // from the open connection's publish to the server's answer
    bool _publishing = false;         // the wish to publish stands
    bool _on_air = false;             // NetStream.Publish.Start and nothing since that took it away
    bool _was_on_air = false;
    bool _ended = false;
    QString _failure;
    QString _off_air_status; // the last status that took the stream off the air
    QPointer<platform::rtmp::NetStream> _stream;
    std::unique_ptr<platform::Timer> _tick;
    long long _last_video_bytes = 0;
    long long _last_audio_bytes = 0;
    long long _last_dropped = 0;
    std::vector<long long> _run_latencies_us;  // of the whole run, for its summary
};

} // namespace app
