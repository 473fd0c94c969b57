#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace platform {
class Stage;
struct DeviceFacts;
} // namespace platform

namespace app {

// The application's fixed configuration and two facts about the device.
// Host, developer password and the other deployment values come from the
// deployment file embedded at build time, or from --settings FILE.
class Settings {
public:
    static inline const QString dev_id = QStringLiteral("OrbelMobileBroadcast");
    static constexpr int VIDEO_W = 360;
    static constexpr int VIDEO_H = 240;

    static inline bool is_android = true;  // until init
    static inline bool is_tablet = false;  // until init

    static QString server();
    static QString api_server() { return server(); }
    static QString php_server() { return server(); }
    static QString dev_pass();
    // The hidden entry of the login screen that opens the log overlay.
    static QString log_login();
    static QString log_pass();

    // The social networks: application ids, VK's client secret and the hosts
    // (each "host" or "host:port"). A host missing from the file is "".
    static QString vk_app_id();
    static QString vk_client_secret();
    static QString vk_oauth_host();
    static QString vk_oauth_former_host();
    static QString vk_api_host();
    static QString vk_api_former_host();
    static QString fb_app_id();
    static QString fb_host();
    static QString fb_graph_host();
    // Certificates trusted beyond the system's, as SHA-256 fingerprints in
    // hexadecimal: only local runs and tests name any.
    static QStringList trusted_certificates();

    // The whole deployment file, for the values later parts read.
    static const QJsonObject& deployment();
    // Reads a deployment file; on failure returns the reason and keeps the
    // settings loaded before.
    static QString load_deployment(const QString& path);
    // Checks a deployment file's bytes; on success fills out and returns "".
    static QString parse_deployment(const QByteArray& bytes, QJsonObject& out);

    static void init(platform::Stage* stage);
    // The same without a stage, from the device's facts (the headless run).
    static void init(const platform::DeviceFacts& device);

    static void reset_for_tests();

private:
    static QString validate(const QJsonObject& deployment);
};

} // namespace app
