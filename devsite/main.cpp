// orbel-devsite --config FILE: the stand-in site on 127.0.0.1. Once it
// listens it prints one JSON line with its ports, {"http":N,"rtmp":N}; with
// --fingerprint-file F it first writes the fingerprint of the certificate it
// made for https:// into F.
#include "Config.h"
#include "Site.h"
#include "StopSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbel-devsite"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The stand-in site for local runs and tests."));
    parser.addHelpOption();
    const QCommandLineOption config_option(
        QStringLiteral("config"), QStringLiteral("The site's JSON configuration."), QStringLiteral("FILE"));
    parser.addOption(config_option);
    // What a local run trusts for https:// on the same port.
    const QCommandLineOption fingerprint_option(
        QStringLiteral("fingerprint-file"),
        QStringLiteral("Writes the SHA-256 of the certificate made for https:// there, before the ports."),
        QStringLiteral("FILE"));
    parser.addOption(fingerprint_option);
    parser.process(app);
    if (!parser.isSet(config_option)) {
        std::fprintf(stderr, "orbel-devsite: --config FILE is required\n");
        return 2;
    }
    QFile file(parser.value(config_option));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "orbel-devsite: cannot read %s\n", qPrintable(file.fileName()));
        return 2;
    }
    QString error;
    const auto config = devsite::Config::from_json(file.read(devsite::Config::MAX_FILE_BYTES + 1), &error);
    if (!config) {
        std::fprintf(stderr, "orbel-devsite: %s: %s\n", qPrintable(file.fileName()), qPrintable(error));
        return 2;
    }

    devsite::Site site(*config);
    if (!site.start(&error)) {
        std::fprintf(stderr, "orbel-devsite: %s\n", qPrintable(error));
        return 1;
    }
    // Only the path and the command: parameters may hold secrets.
    QObject::connect(&site, &devsite::Site::request_received, &site, [](const devsite::Site::Request& r) {
        std::fprintf(stderr, "%s %s %s\n", qPrintable(r.http_method), qPrintable(r.path),
                     qPrintable(r.command));
    });
    devsite::StopSignals signals_;
    QObject::connect(&signals_, &devsite::StopSignals::stop, &app, [] { QCoreApplication::quit(); });

    if (parser.isSet(fingerprint_option)) {
        QFile out(parser.value(fingerprint_option));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(site.certificate_fingerprint() + '\n') < 0) {
            std::fprintf(stderr, "orbel-devsite: cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
    }
    const QJsonObject ports{{QStringLiteral("http"), site.http_port()},
                            {QStringLiteral("rtmp"), site.rtmp_port()}};
    std::printf("%s\n", QJsonDocument(ports).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return app.exec();
}
