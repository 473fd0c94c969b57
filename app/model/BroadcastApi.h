#pragma once

#include "BroadcastApiEvent.h"

#include "platform/EventDispatcher.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace platform {
class HttpLoad;
class Timer;
} // namespace platform

namespace app {

// Where the current broadcast is published: the media server address, the
// stream name, the chat room address and the video id, from the site's
// broadcast address endpoint. One lookup at a time; one that has no answer
// within the site requests' time-out has failed.
class BroadcastApi : public QObject, public platform::EventDispatcher {
    Q_OBJECT
public:
    static inline const QString& UPDATE_SUCCESS = BroadcastApiEvent::UPDATE_SUCCESS;
    static inline const QString& UPDATE_FAIL = BroadcastApiEvent::UPDATE_FAIL;
    static constexpr qint64 MAX_REPLY_BYTES = 64 * 1024;

    BroadcastApi();
    ~BroadcastApi() override;

    static QString api();  // "http://" + host + "/broadcast/view/url/?ktulhu=1"

    void update();
    // Forgets the four fields; a lookup under way is left alone.
    void reset();

    const std::optional<QString>& server() const { return _server; }
    const std::optional<QString>& chat() const { return _chat; }
    const std::optional<QString>& stream_name() const { return _stream_name; }
    const std::optional<QString>& video_id() const { return _video_id; }

private:
    void on_complete();
    void on_io_error();
    void on_timeout();
    void end();
    void send(const QString& type);

    std::optional<QString> _server;
    std::optional<QString> _chat;
    std::optional<QString> _stream_name;
    std::optional<QString> _video_id;
    bool _updating = false;
    std::unique_ptr<platform::HttpLoad> _load;
    std::unique_ptr<platform::Timer> _timer;
};

} // namespace app
