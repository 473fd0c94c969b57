#include "Main.h"
#include "HeadlessRun.h"
#include "Log.h"
#include "Settings.h"

#include "platform/DeviceFacts.h"
#include "platform/FrameTimes.h"
#include "platform/Stage.h"
#include "platform/StageDrawing.h"
#include "platform/web/WebView.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// The same models as a windowed run, without a window or any scene: nothing
// is shown, so nothing is drawn or kept for drawing.
int run_headless(QGuiApplication& application, const QCommandLineParser& parser,
                 const QCommandLineOption& limit_option, const QCommandLineOption& quality_option) {
    app::HeadlessRun run(parser.value(QStringLiteral("login")), parser.value(QStringLiteral("password")),
                         qMax(1, parser.value(QStringLiteral("seconds")).toInt()));
    if (parser.isSet(limit_option) || parser.isSet(quality_option)) {
        bool limit_ok = true, quality_ok = true;
        const int limit = parser.isSet(limit_option) ? parser.value(limit_option).toInt(&limit_ok) : -1;
        const int quality =
            parser.isSet(quality_option) ? parser.value(quality_option).toInt(&quality_ok) : 0;
        if (!limit_ok || !quality_ok || (parser.isSet(limit_option) && (limit < 1000 || limit > 10000000)) ||
            quality < 0 || quality > 100) {
            std::fprintf(stderr, "orbel-broadcast: --limit takes 1000 to 10000000, --quality 0 to 100\n");
            return 2;
        }
        run.fix_rate(limit, quality);
    }
    app::Log::install();
    app::Settings::init(platform::DeviceFacts::from_platform());
    // Queued: the run may end inside start(), before the event loop runs.
    QObject::connect(
        &run, &app::HeadlessRun::finished, &application, [] { QCoreApplication::quit(); },
        Qt::QueuedConnection);
    run.start();
    application.exec();
    return run.exit_code();
}
} // namespace

int main(int argc, char* argv[]) {
    // A headless run needs no display.
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        headless = headless || std::strcmp(argv[i], "--headless") == 0;
    if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // On X the first window probes whether the GL driver may render from a thread:
    // 55 ms before the shell exists, spent loading the driver that the window's
    // showing loads anyway while the start timer runs. A driver that cannot
    // render from a thread is run with QSG_RENDER_LOOP=basic.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QT_OPENGL_NO_SANITY_CHECK", "1");
    // A headless run draws nothing and shows no page.
    if (!headless) {
        platform::StageDrawing::prepare();
        platform::WebView::prepare();
    }
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("orbel-broadcast"));
    QGuiApplication::setOrganizationName(QStringLiteral("orbel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Live broadcasting from the camera and microphone."));
    parser.addHelpOption();
    const QCommandLineOption settings_option(QStringLiteral("settings"),
                                             QStringLiteral("Deployment settings to use instead of the built-in ones."),
                                             QStringLiteral("FILE"));
    const QCommandLineOption size_option(QStringLiteral("size"),
                                         QStringLiteral("Window size; a tall window stands for portrait."),
                                         QStringLiteral("WxH"), QStringLiteral("960x640"));
    const QCommandLineOption headless_option(QStringLiteral("headless"),
                                             QStringLiteral("Go live without a window and print figures each second."));
    const QCommandLineOption login_option(QStringLiteral("login"), QStringLiteral("Site login (headless)."),
                                          QStringLiteral("L"));
    const QCommandLineOption password_option(QStringLiteral("password"), QStringLiteral("Password (headless)."),
                                             QStringLiteral("P"));
    const QCommandLineOption seconds_option(QStringLiteral("seconds"), QStringLiteral("How long to publish (headless)."),
                                            QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption limit_option(
        QStringLiteral("limit"), QStringLiteral("Fixed video limit in bytes per second (headless)."), QStringLiteral("B"));
    const QCommandLineOption quality_option(
        QStringLiteral("quality"), QStringLiteral("Fixed picture quality 0 to 100 (headless)."), QStringLiteral("Q"));
    parser.addOption(settings_option);
    parser.addOption(limit_option);
    parser.addOption(quality_option);
    parser.addOption(size_option);
    parser.addOption(headless_option);
    parser.addOption(login_option);
    parser.addOption(password_option);
    parser.addOption(seconds_option);
    parser.process(application);

    if (parser.isSet(settings_option)) {
        const QString error = app::Settings::load_deployment(parser.value(settings_option));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "orbel-broadcast: %s\n", qPrintable(error));
            return 2;
        }
    }
    int width = 960, height = 640;
    const QStringList size = parser.value(size_option).split(QLatin1Char('x'));
    if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0) {
        width = size[0].toInt();
        height = size[1].toInt();
    }

    if (!parser.isSet(headless_option)) {
        // Before the first window: the renderer cannot change after it.
        platform::StageDrawing::choose();
        QQuickWindow window;
        window.setTitle(QStringLiteral("Трансляция"));
        window.setColor(Qt::white);
        window.resize(width, height);
        platform::Stage stage(&window);
        app::Main root(window.contentItem());
        // Benchmarks read the scene's frame times from here.
        std::unique_ptr<platform::FrameTimes> frame_times;
        if (const QString path = qEnvironmentVariable("ORBEL_FRAME_TIMES"); !path.isEmpty())
            frame_times = std::make_unique<platform::FrameTimes>(&window, path);
        window.show();
        const int code = application.exec();
        window.close();
        return code;
    }
    return run_headless(application, parser, limit_option, quality_option);
}
