#pragma once

#include "IController.h"
#include "controller/data/IProviderObserver.h"

#include <QMetaObject>
#include <QObject>
#include <memory>

namespace platform {
class Event;
class KeyboardEvent;
class Timer;
} // namespace platform

namespace app {

class ChatCtrl;
class VideoView;

// The broadcast screen: the preview, the title, starting and stopping the
// broadcast, the elapsed time, viewers and link quality, the camera switch,
// the way to the settings and sharing screens and back to the login screen.
// Leaving for another screen does not stop the broadcast.
class VideoCtrl : public QObject, public IController, public IProviderObserver {
    Q_OBJECT
public:
    static constexpr int TICK_MS = 1000;
    static constexpr int CAM_SWITCH_MS = 2000;

    VideoCtrl();
    ~VideoCtrl() override;

    void activate() override;
    void deactivate() override {}
    QQuickItem* view() const override;
    void handle_rotation() override;
    void handle_change() override;
    // At exit: stops a running broadcast and lets go of everything.
    void cleanup();

    VideoView* video_view() const { return _view.get(); }
    ChatCtrl* chat_ctrl() const { return _chat.get(); }
    bool broadcasting() const;

private slots:
    void on_title_typed();

private:
    void on_back();
    void on_start();
    void on_pause();
    void on_settings();
    void on_share();
    void on_cam();
    void on_cam_switched();
    void on_cam_changed();
    void on_update();
    void on_delete();
    void on_tick();
    void on_title_focus(bool focused);
    void on_chat_focus(bool focused);
    void on_keyboard_visible();
    void on_key_up(platform::KeyboardEvent& event);

    void start();
    void stop();
    void do_stop();
    void update(bool from_event);
    void set_playing_look(bool playing);
    void watch_title_typing(bool on);
    void listen_to_updates(bool on);
    void show_camera();
    void show(int error_code);
    void log_out_of_networks();
    bool album() const;

    std::unique_ptr<VideoView> _view;
    std::unique_ptr<ChatCtrl> _chat;
    std::unique_ptr<platform::Timer> _timer;
    std::unique_ptr<platform::Timer> _switch_timer;
    QMetaObject::Connection _title_typing;
    bool _keyboard_open = false;
    double _pending_shrink = -1; // Android: the chat shrinks at the next key press
    bool _cleaned_up = false;
};

} // namespace app
