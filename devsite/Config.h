#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace devsite {

// The broadcast a user already has when the site starts.
struct BroadcastConfig {
    QString title;
    QString description;
    int rubric_id = 0; // 0: the first rubric
    int visible = 0;   // 0 shown to everyone, 1 personal
    int state = 3;     // 2 not moderated, 3 good, 4 banned, 5 closed by moderation
};

// A member of the site. The social members link the member to a VK or Facebook
// account: a VK login must name vk_user_id and carry a token the site knows for
// that member (vk_token, or one granted at run time); a Facebook login carries
// only a token, fb_token or a granted one, which names the member by itself.
struct UserConfig {
    QString login;
    QString password;
    QString nick;
    QString vk_user_id;
    QString vk_token;
    QString fb_token;
    std::optional<BroadcastConfig> broadcast;
};

struct RubricConfig {
    int id = 0;
    QString name;
};

// What the stand-in site serves, from its JSON configuration file.
struct Config {
    static constexpr qsizetype MAX_FILE_BYTES = 1024 * 1024;
    static constexpr qint64 MAX_BANDWIDTH_FILE_BYTES = 64 * 1024 * 1024;
    static constexpr qint64 MAX_BANDWIDTH = qint64(1) << 30; // bytes per second

    QString dev_id = QStringLiteral("OrbelMobileBroadcast");
    QString dev_pass; // 32 lowercase hexadecimal characters
    QList<UserConfig> users;
    QList<RubricConfig> rubrics;                // in the site's order; the first is the default
    quint16 http_port = 0;                      // 0: any free port
    quint16 rtmp_port = 0;                      // 0: any free port
    QString media_app = QStringLiteral("live"); // RTMP application that takes the published streams
    QString chat_app =
        QStringLiteral("chat");            // RTMP application of the chat rooms, one instance per broadcast
    QString recordings_dir;                // where the media server records; empty: a temporary folder
    // The RTMP server the address endpoint sends publishers to, as "rtmp://host:port";
    // empty: the site's own media server. Another server (nginx) knows nothing of
    // the site's shared object or chat; the chat address stays the site's own.
    QString media_server;
    // The stand-in networks' pages take requests of these applications only.
    QString vk_app_id = QStringLiteral("1000001");
    QString vk_client_secret = QStringLiteral("local-vk-client-secret");
    QString fb_app_id = QStringLiteral("2000002");
    qint64 bandwidth_bytes_per_second = 0; // transfer rate of the test file; 0: unlimited
    qint64 bandwidth_file_bytes = 512 * 1024; // size of the test file

    // Fails with the reason in error when the text is not a usable configuration.
    static std::optional<Config> from_json(const QByteArray& json, QString* error);
    // The demo users and rubrics, with the developer password of config/deployment/local.json.
    static Config for_tests();

    const UserConfig* user(const QString& login) const; // case-insensitive, as the site logs in
    const RubricConfig* rubric(int id) const;
};

} // namespace devsite
