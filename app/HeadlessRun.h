#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace platform {
class Event;
class Timer;
} // namespace platform

namespace app {

// Goes live without a window: logs in through the same models as the login
// screen, publishes from the configured sources for a number of seconds and
// prints one line of figures per second, then asks the application to end.
class HeadlessRun : public QObject {
    Q_OBJECT
public:
    HeadlessRun(QString login, QString password, int seconds);

    // Fixes the camera's bandwidth limit (bytes per second) and picture
    // quality for the run instead of the bandwidth rule's; -1 keeps either.
    void fix_rate(int limit_bytes_per_s, int quality);
    ~HeadlessRun() override;

    void start();
    int exit_code() const { return _exit_code; }

signals:
    void finished();

private:
    void on_login_success(platform::Event& event);
    void on_login_refused(platform::Event& event);
    void on_connection_status(platform::Event& event);
    void on_stream_status(platform::Event& event);
    void go_live();
    void on_tick();
    void finish(int exit_code);

    QString _login;
    QString _password;
    int _seconds = 0;
    int _elapsed = 0;
    int _exit_code = 0;
    int _fixed_limit = -1;
    int _fixed_quality = -1;
    QElapsedTimer _publish_requested;
    bool _publishing = false;
    std::unique_ptr<platform::Timer> _tick;
    long long _last_video_bytes = 0;
    long long _last_audio_bytes = 0;
    long long _last_dropped = 0;
    std::vector<long long> _run_latencies_us;  // of the whole run, for its summary
};

} // namespace app
