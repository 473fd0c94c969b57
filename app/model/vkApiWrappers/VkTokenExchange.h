#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace platform {
class HttpLoad;
class Timer;
} // namespace platform

namespace app {

// VK's code-for-token exchange: a GET of VkApi::create_token_request(code)
// whose reply is read as JSON, whatever the HTTP status. A JSON reply stores
// its access_token and user_id in VkApi (a member that is absent leaves none)
// and ends in exchanged(); no reply, a reply that is not a JSON object, or
// none within TIMEOUT_MS ends in failed(). Nothing of the address, the reply
// or the reason goes to the log: they hold the secret, the code and the token.
class VkTokenExchange : public QObject {
    Q_OBJECT
public:
    static constexpr int TIMEOUT_MS = 20000;
    static constexpr qint64 MAX_REPLY_BYTES = 64 * 1024;
    static constexpr qsizetype MAX_VALUE = 4096;

    explicit VkTokenExchange(QObject* parent = nullptr);
    ~VkTokenExchange() override;

    // Starts again when it runs already.
    void start(const QString& code);
    // No signal follows.
    void stop();
    bool running() const;

    struct Token {
        QString access_token;
        QString user_id;
    };
    // The token of a reply; none when the reply is not a JSON object.
    static std::optional<Token> read_reply(const QByteArray& body);

signals:
    void exchanged();
    void failed();

private:
    void on_reply();
    void on_io_error();
    void end(bool ok);

    std::unique_ptr<platform::HttpLoad> _load;
    std::unique_ptr<platform::Timer> _timer;
    std::optional<Token> _token;
    quint64 _run = 0; // counts the starts
};

} // namespace app
