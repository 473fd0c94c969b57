// The chat panel while live, in a real window (run it under Xvfb): the
// application logs in to the stand-in site in this process, publishes, and
// shows the chat panel open; phases without chat lines and with 50 lines a
// second alternate. For each kind of phase it prints the scene's frame
// intervals (the window asked to redraw after every frame) and the
// publisher's capture-to-socket latency and dropped frames, side by side.
//
//   xvfb-run -a -s '-screen 0 1280x1024x24' build/bench/bench_chat_live [seconds per phase] [phases]
#include "Main.h"
#include "Settings.h"
#include "controller/ChatCtrl.h"
#include "controller/VideoCtrl.h"
#include "model/ApiModel.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "utils/uis/List.h"
#include "view/ChatView.h"
#include "view/VideoView.h"

#include "kit/uis/Button.h"

#include "devsite/Config.h"
#include "devsite/Site.h"
#include "platform/Stage.h"
#include "platform/media/feed/StreamFeed.h"
#include "platform/rtmp/NetConnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Alternates quiet and chatty phases over one live session and adds each phase's samples to the
// Figures of its kind, which the closing table sets side by side. main starts the site and writes
// the settings before it builds the window and logs in, then opens the chat and measures. The
// frame handler and the line timer write through the pointer current, which main sets for the
// length of a phase and clears after it. Both run inside wait_for, which keeps the event loop
// turning while main waits.
struct Figures {
    std::vector<double> frames_ms;
    std::vector<double> latency_ms;
    long long dropped = 0;
    int lines = 0;
};

// Takes the vector by value because it sorts it. The rank is rounded to the nearest index: for 5
// values p = 0.5 gives 0.5 * 4 + 0.5 = 2.5, so index 2, and p = 1 gives index 4, the maximum. An
// empty vector is answered with 0 first, since size() - 1 would wrap round.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

long long over(const std::vector<double>& v, double limit) {
    return std::count_if(v.begin(), v.end(), [limit](double x) { return x > limit; });
}

// Waits in the event loop until the condition holds or the time is out.
bool wait_for(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    // The 10 ms bounds one round of event handling, so that condition and clock are looked at
    // again soon. A condition that is constantly false turns the call into a plain pause with
    // events still handled.
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so that a condition met during the last round still counts as success.
    return done();
}

bool point_settings_at(const devsite::Site& site, const devsite::Config& config, const QString& path) {
    const QJsonObject deployment{
        {QStringLiteral("server"), site.host()},
        {QStringLiteral("dev_pass"), config.dev_pass},
        {QStringLiteral("synthetic_media"), true},
        {QStringLiteral("synthetic_grain"), 8},
        {QStringLiteral("bandwidth_test_url"),
         QStringLiteral("http://") + site.host() + devsite::Site::TEST_FILE_PATH},
        {QStringLiteral("log_entry"), QJsonObject{{QStringLiteral("login"), QStringLiteral("log")},
                                                  {QStringLiteral("password"), QStringLiteral("log12345")}}},
    };
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(deployment).toJson());
    // Closing flushes the buffered JSON before load_deployment gets the same path; an empty result
    // from it is taken as success.
    file.close();
    return app::Settings::load_deployment(path).isEmpty();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const int phase_s = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    // Two phases at least, so that both kinds occur. An argument that is no number reads as 0 and
    // is raised to the minimum; an odd count gives the quiet kind one phase more.
    const int phases = argc > 2 ? std::max(2, atoi(argv[2])) : 4;

    QTemporaryDir dir;
    // Set before app::Main is built, so that what Qt's standard paths place under the data home
    // lands in a directory that is deleted at exit.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    devsite::Config config = devsite::Config::for_tests();
    devsite::Site site(config);
    QString error;
    // The settings need the site's host, so they are written after start() has succeeded; the ||
    // skips them otherwise.
    if (!site.start(&error) ||
        !point_settings_at(site, config, dir.filePath(QStringLiteral("deployment.json")))) {
        std::fprintf(stderr, "the stand-in site did not start: %s\n", qPrintable(error));
        return 1;
    }

    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(960, 640);
    platform::Stage stage(&window);
    app::Main root(window.contentItem());
    window.show();

    app::ApiModel::login(QStringLiteral("demo"), QStringLiteral("demo12345"));
    if (!wait_for([] { return app::BroadcastInfo::id != -1 && app::BroadcastModel::instance(); }, 20000)) {
        std::fprintf(stderr, "no login\n");
        return 1;
    }
    // The broadcast screen, live, with the chat panel open over the picture.
    wait_for([] { return false; }, 600); // the shell's start-up
    root.activate_video_view();
    auto* screen = qobject_cast<app::VideoView*>(root.video_ctrl()->view());
    app::ChatCtrl* chat = root.video_ctrl()->chat_ctrl();
    app::BroadcastModel* publisher = app::BroadcastModel::instance();
    // The cast gives null when the view is of another class, which is tested before the wait.
    if (!screen || !wait_for([publisher] { return publisher->connection()->connected(); }, 20000)) {
        std::fprintf(stderr, "the publisher did not connect\n");
        return 1;
    }
    // The buttons' own signals are emitted, so the handlers connected to them run as on a click.
    emit screen->play_btn()->clicked();
    emit chat->chat_view()->open_btn()->clicked();
    if (!wait_for([&site] { return site.chat_members(QStringLiteral("demo")) > 0; }, 10000) ||
        !chat->chat_view()->opened()) {
        std::fprintf(stderr, "the chat did not connect, or the panel did not open\n");
        return 1;
    }

    Figures quiet;
    Figures chatty;
    Figures* current = nullptr;
    QElapsedTimer frame_clock;
    // With the threaded render loop frameSwapped comes from the render thread. The queued
    // connection moves the handler to the window's thread, where main and the timer use the same
    // figures without a lock; an interval thus also contains any delay of that thread's event
    // loop.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            // The first frame of a phase finds the clock invalid and merely starts it, so n frames
            // give n - 1 intervals and the gap between phases is not counted.
            if (current && frame_clock.isValid())
                current->frames_ms.push_back(double(frame_clock.nsecsElapsed()) / 1e6);
            frame_clock.start();
            window.update();
        },
        Qt::QueuedConnection);
    int said = 0;
    QTimer lines;
    lines.setInterval(20);
    // Dereferences current without a test, so the timer may run only while a phase is set.
    QObject::connect(&lines, &QTimer::timeout, [&] {
        ++said;
        site.say_in_chat(
            QStringLiteral("demo"), QStringLiteral("viewer%1").arg(said % 7),
            QStringLiteral("Зритель %1").arg(said % 7),
            QStringLiteral("строка %1 <img alt=\":)\"/> немного слов для длины, и ещё немного").arg(said),
            true);
        ++current->lines;
    });

    wait_for([] { return false; }, 3000); // the encoder and the bandwidth rule settle
    for (int i = 0; i < phases; ++i) {
        Figures& f = (i % 2 == 0) ? quiet : chatty;
        // The counter runs on across phases, so the phase's share is the difference: 7 before and
        // 10 after adds 3.
        const long long dropped_before = publisher->feed()->figures().video_frames_dropped;
        const std::size_t phase_start = f.frames_ms.size();
        (void)publisher->feed()->take_latencies_us();
        current = &f;
        frame_clock.invalidate();
        window.update();
        if (&f == &chatty)
            lines.start();
        wait_for([] { return false; }, phase_s * 1000);
        lines.stop();
        current = nullptr;
        for (qint64 us : publisher->feed()->take_latencies_us())
            f.latency_ms.push_back(double(us) / 1000);
        f.dropped += publisher->feed()->figures().video_frames_dropped - dropped_before;
        // f may already hold earlier phases of the same kind, so the line printed here takes just
        // the samples from phase_start on.
        const std::vector<double> phase(f.frames_ms.begin() + long(phase_start), f.frames_ms.end());
        std::printf("# phase %d %s: frames %zu, longest %.2f ms\n", i + 1,
                    &f == &chatty ? "with chat" : "without chat", phase.size(), percentile(phase, 1));
    }
    app::BroadcastModel::stop_publish();

    std::printf("%-34s %14s %14s\n", "", "without chat", "with chat");
    std::printf("%-34s %14d %14d\n", "chat lines received", 0, int(chat->chat_view()->output()->count()));
    std::printf("%-34s %14d %14d\n", "chat lines said", quiet.lines, chatty.lines);
    std::printf("%-34s %14zu %14zu\n", "frames", quiet.frames_ms.size(), chatty.frames_ms.size());
    std::printf("%-34s %14.2f %14.2f\n", "frame interval p50 ms", percentile(quiet.frames_ms, 0.5),
                percentile(chatty.frames_ms, 0.5));
    std::printf("%-34s %14.2f %14.2f\n", "frame interval p99 ms", percentile(quiet.frames_ms, 0.99),
                percentile(chatty.frames_ms, 0.99));
    std::printf("%-34s %14.2f %14.2f\n", "frame interval max ms", percentile(quiet.frames_ms, 1),
                percentile(chatty.frames_ms, 1));
    std::printf("%-34s %14lld %14lld\n", "frames over 33 ms", over(quiet.frames_ms, 33),
                over(chatty.frames_ms, 33));
    std::printf("%-34s %14lld %14lld\n", "frames over 62.5 ms", over(quiet.frames_ms, 62.5),
                over(chatty.frames_ms, 62.5));
    std::printf("%-34s %14.2f %14.2f\n", "capture-to-socket p50 ms", percentile(quiet.latency_ms, 0.5),
                percentile(chatty.latency_ms, 0.5));
    std::printf("%-34s %14.2f %14.2f\n", "capture-to-socket p95 ms", percentile(quiet.latency_ms, 0.95),
                percentile(chatty.latency_ms, 0.95));
    std::printf("%-34s %14zu %14zu\n", "video tags sent", quiet.latency_ms.size(), chatty.latency_ms.size());
    std::printf("%-34s %14lld %14lld\n", "video frames dropped", quiet.dropped, chatty.dropped);
    return 0;
}
