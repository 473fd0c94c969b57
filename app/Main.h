#pragma once

#include "IController.h"

#include "platform/Stage.h"

#include <QPointer>
#include <QQuickItem>
#include <functional>
#include <memory>

namespace platform {
class Event;
class KeyboardEvent;
class Timer;
class Fonts;
} // namespace platform

namespace app {

class ErrorCtrl;
class LogCtrl;
class LoginCtrl;
class LoginVkCtrl;
class LoginFbCtrl;
class SharingCtrl;
class SharingVkCtrl;
class SharingFbCtrl;
class VideoCtrl;

// The application's entry object and root view: sets up the stage, creates a
// controller for every screen and overlay, shows the login screen 500 ms after
// start-up and from then on switches screens. Owns the loading indicator,
// which doubles as the lock on user input.
class Main : public QQuickItem {
    Q_OBJECT
public:
    // With a parent already on a stage the stage is set up at once; otherwise
    // when the root view is first put on a stage.
    explicit Main(QQuickItem* parent = nullptr);
    ~Main() override;

    static Main* inst() { return _inst; }

    // Screen operations: each takes an optional event and ignores it, so that
    // it can be a click handler, and does nothing while its screen does not exist.
    void activate_login_view(platform::Event* event = nullptr);
    void activate_login_vk_view(platform::Event* event = nullptr);
    void activate_login_fb_view(platform::Event* event = nullptr);
    void activate_video_view(platform::Event* event = nullptr);
    void activate_sett_view(platform::Event* event = nullptr);
    void activate_description_view(platform::Event* event = nullptr);
    void activate_rubrics_view(platform::Event* event = nullptr);
    void activate_sharing_view(platform::Event* event = nullptr);
    void activate_sharing_vk_view(platform::Event* event = nullptr);
    void activate_sharing_fb_view(platform::Event* event = nullptr);

    void activate_view(IController* controller);
    void show_error(const QString& message);
    // show_error on the shell when it runs; models call it, and nothing shows before start-up.
    static void report(const QString& message);
    // Where no shell runs (the headless run), what report() would show goes here instead.
    static void set_report_sink(std::function<void(const QString&)> sink);
    void show_log();

    bool ui_enabled() const { return _ui_enabled; }
    void set_ui_enabled(bool enabled);
    void set_inet_live(bool live);
    bool inet_live() const { return _inet_live; }

    // Works out the camera angle and hands it to the publisher.
    void send_angle();

    platform::Stage* stage() const { return _stage; }
    QQuickItem* loader() const { return _loader; }
    QQuickItem* spinner() const { return _spinner; }
    IController* current_controller() const { return _current; }
    ErrorCtrl* error_ctrl() const { return _error_ctrl.get(); }
    LogCtrl* log_ctrl() const { return _log_ctrl.get(); }
    LoginCtrl* login_ctrl() const { return _login_ctrl.get(); }
    LoginVkCtrl* login_vk_ctrl() const { return _login_vk_ctrl.get(); }
    LoginFbCtrl* login_fb_ctrl() const { return _login_fb_ctrl.get(); }
    SharingCtrl* sharing_ctrl() const { return _sharing_ctrl.get(); }
    SharingVkCtrl* sharing_vk_ctrl() const { return _sharing_vk_ctrl.get(); }
    SharingFbCtrl* sharing_fb_ctrl() const { return _sharing_fb_ctrl.get(); }
    VideoCtrl* video_ctrl() const { return _video_ctrl.get(); }
    IController* sett_ctrl() const { return _sett_ctrl.get(); }
    IController* description_ctrl() const { return _description_ctrl.get(); }
    IController* rubrics_ctrl() const { return _rubrics_ctrl.get(); }

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void on_stage();
    void construct();
    void init_default_view();
    // Once, when the window has shown its next frame (the call comes as `type` says).
    void after_next_frame(std::function<void()> then, Qt::ConnectionType type);
    void load_media_after_first_frame();
    void trace_first_frame();
    void on_activate();
    void on_exiting();
    void on_key_up(platform::KeyboardEvent& event);
    void handle_rotation();
    void center_loader();
    void spin_loader();
    void on_resize();
    void resize_overlays(int width, int height, const QString& layout);
    void take_keys_for(QQuickItem* overlay);
    bool error_showing() const;
    bool log_showing() const;
    void open_screen(IController* controller);
    // Deactivates a screen at exit and releases its controller, in the order of the calls.
    template <class C> void release_screen(std::unique_ptr<C>& controller);

    static inline Main* _inst = nullptr;
    static inline std::function<void(const QString&)> _report_sink;

    std::unique_ptr<platform::Fonts> _fonts;
    QPointer<platform::Stage> _stage;
    QPointer<QQuickItem> _loader;
    QPointer<QQuickItem> _spinner;
    QPointer<QQuickItem> _warm_up;
    std::unique_ptr<platform::Timer> _spin_timer;
    std::unique_ptr<platform::Timer> _start_timer;
    bool _set_up = false;
    bool _ui_enabled = true;
    bool _inet_live = false;
    IController* _current = nullptr;

    // In the order of creation. The screens that do not exist yet stay empty.
    std::unique_ptr<LoginCtrl> _login_ctrl;
    std::unique_ptr<LoginVkCtrl> _login_vk_ctrl;
    std::unique_ptr<LoginFbCtrl> _login_fb_ctrl;
    std::unique_ptr<VideoCtrl> _video_ctrl;
    std::unique_ptr<IController> _sett_ctrl;
    std::unique_ptr<IController> _description_ctrl;
    std::unique_ptr<IController> _rubrics_ctrl;
    std::unique_ptr<ErrorCtrl> _error_ctrl;
    std::unique_ptr<SharingCtrl> _sharing_ctrl;
    std::unique_ptr<SharingVkCtrl> _sharing_vk_ctrl;
    std::unique_ptr<SharingFbCtrl> _sharing_fb_ctrl;
    std::unique_ptr<LogCtrl> _log_ctrl;
};

} // namespace app
