#include "Main.h"
#include "Settings.h"

#include "platform/Stage.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char* argv[]) {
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
    parser.addOption(settings_option);
    parser.addOption(size_option);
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

    QQuickWindow window;
    window.setTitle(QStringLiteral("Трансляция"));
    window.setColor(Qt::white);
    window.resize(width, height);
    platform::Stage stage(&window);
    app::Main root(window.contentItem());
    window.show();
    return application.exec();
}
