#pragma once

#include "Settings.h"
#include "model/ApiModel.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "model/LocalStore.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"

#include "entitylib/api.h"
#include "kit/net/DownloadBwChecker.h"

#include "devsite/Config.h"
#include "devsite/Site.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Journal.h"

namespace {

// The stand-in site in this process, with the application's deployment
// settings pointing at it and its own data folder for the stores. One per
// test executable: the error texts keep the host they first saw.
struct SiteFixture {
    QTemporaryDir dir;
    devsite::Config config = devsite::Config::for_tests();
    std::unique_ptr<devsite::Site> site;

    bool start() {
        if (!dir.isValid())
            return false;
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        site = std::make_unique<devsite::Site>(config);
        QString error;
        if (!site->start(&error)) {
            qWarning("the stand-in site did not start: %s", qPrintable(error));
            return false;
        }
        return point_at(site->host());
    }

    // The application's settings with the site's host replaced (a closed port, say).
    bool point_at(const QString& host) {
        const QJsonObject deployment{
            {QStringLiteral("server"), host},
            {QStringLiteral("dev_pass"), config.dev_pass},
            {QStringLiteral("synthetic_media"), true},
            {QStringLiteral("bandwidth_test_url"),
             QStringLiteral("http://") + host + devsite::Site::TEST_FILE_PATH},
            {QStringLiteral("bandwidth_test_bytes"), config.bandwidth_file_bytes},
            {QStringLiteral("log_entry"),
             QJsonObject{{QStringLiteral("login"), QStringLiteral("log")},
                         {QStringLiteral("password"), QStringLiteral("showmethelogplease")}}},
        };
        const QString path = dir.filePath(QStringLiteral("deployment.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(deployment).toJson());
        file.close();
        return app::Settings::load_deployment(path).isEmpty();
    }

    // A login through the session model, as the login screen does it; true once it succeeded.
    bool log_in(const QString& login = QStringLiteral("demo"), const QString& password = QStringLiteral("demo12345")) {
        entitylib::api::init(site->host(), site->host(), app::Settings::dev_id, app::Settings::dev_pass(),
                             site->host());
        Journal journal;
        app::ApiModel::add_event_listener(app::ApiModel::LOGIN_SUCCESS, &journal, &Journal::on_event);
        app::ApiModel::login(login, password);
        const bool ok = QTest::qWaitFor([&] { return !journal.types.isEmpty(); }, 20000);
        app::ApiModel::remove_event_listener(app::ApiModel::LOGIN_SUCCESS, &journal, &Journal::on_event);
        return ok;
    }

    // Everything a login leaves behind, for the next test to start afresh.
    static void forget_session() {
        app::BroadcastModel::reset_for_tests();
        kit::DownloadBwChecker::cancel();
        app::ChatModel::reset_for_tests();
        app::ApiModel::reset_for_tests();
        app::BroadcastInfo::reset_for_tests();
        app::OrbelRubrics::reset_for_tests();
        app::LocalStore::reset_for_tests();
        entitylib::api::reset_for_tests();
    }

    // The commands and paths received, without the bandwidth measurements'
    // downloads, which the publisher starts on a timer of its own.
    QStringList commands() const {
        QStringList list;
        for (const auto& r : site->requests())
            if (r.path != devsite::Site::TEST_FILE_PATH)
                list.append(r.command.isEmpty() ? r.path : r.command);
        return list;
    }
};

} // namespace
