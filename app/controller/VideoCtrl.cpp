/*
 * Ties the broadcast view to the camera, the broadcast models and the chat panel. Button handlers
 * first check that the interface is enabled, then change the shared VideoDataProvider, whose
 * save() calls back into handle_change() to bring the chat panel into line. Server updates arrive
 * through BroadcastInfo events and fill the title and the viewer count, except while the user is
 * typing a title. A one-second timer refreshes the elapsed time and link quality while
 * broadcasting, and a second timer delays the restart after a camera switch. cleanup() undoes the
 * registrations and runs once, whether called at exit or by the destructor.
 */
#include "VideoCtrl.h"

#include "Log.h"
#include "Main.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/vkApiWrappers/VkApi.h"
#include "Settings.h"
#include "controller/ChatCtrl.h"
#include "controller/data/AppDataProvider.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "model/orbelApiWrappers/OrbelBroadcastState.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "utils/Hardware.h"
#include "utils/TimeUtils.h"
#include "utils/VideoPort.h"
#include "view/ChatView.h"
#include "view/VideoView.h"

#include "kit/layout/LayoutManager.h"
#include "kit/layout/Layouts.h"
#include "kit/uis/Button.h"
#include "platform/Stage.h"
#include "platform/StageEvents.h"
#include "platform/Timer.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <algorithm>
#include <exception>

namespace app {

namespace {
bool banned() {
    return BroadcastInfo::status == OrbelBroadcastState::MODERATED_BAD ||
           BroadcastInfo::status == OrbelBroadcastState::MODERATED_PASS;
}

// Also false when there is no Main, so the handlers guarded by it then do nothing.
bool ui_enabled() {
    Main* main = Main::inst();
    return main && main->ui_enabled();
}

// Taken off the chat's pending shrink height in on_keyboard_visible().
constexpr double ANDROID_KEYBOARD_SLACK = 2;
} // namespace

VideoCtrl::VideoCtrl() : _view(std::make_unique<VideoView>()) {
    _view->pause_btn()->setVisible(false);
    Hardware::add_event_listener(Hardware::CAM_CHANGED, this, &VideoCtrl::on_cam_changed);
    // The provider keeps a plain pointer, so cleanup() has to take this observer out again before
    // the object dies.
    AppDataProvider::video().add_observer(this);

    connect(_view->back_btn(), &kit::Button::clicked, this, &VideoCtrl::on_back);
    connect(_view->play_btn(), &kit::Button::clicked, this, &VideoCtrl::on_start);
    connect(_view->pause_btn(), &kit::Button::clicked, this, &VideoCtrl::on_pause);
    connect(_view->settings_btn(), &kit::Button::clicked, this, &VideoCtrl::on_settings);
    connect(_view->share_btn(), &kit::Button::clicked, this, &VideoCtrl::on_share);
    connect(_view->cam_btn(), &kit::Button::clicked, this, &VideoCtrl::on_cam);
    watch_title_typing(true);
    connect(_view->caption_txt(), &QQuickItem::activeFocusChanged, this, &VideoCtrl::on_title_focus);

    update(false);
    listen_to_updates(true);
    BroadcastInfo::add_event_listener(BroadcastInfo::DELETE, this, &VideoCtrl::on_delete);

    _timer = std::make_unique<platform::Timer>(TICK_MS, 0);
    connect(_timer.get(), &platform::Timer::tick, this, &VideoCtrl::on_tick);
    _switch_timer = std::make_unique<platform::Timer>(CAM_SWITCH_MS, 1);
    connect(_switch_timer.get(), &platform::Timer::tick, this, &VideoCtrl::on_cam_switched);

    _chat = std::make_unique<ChatCtrl>();
    _view->set_chat_view(_chat->chat_view());
    connect(_chat->chat_view()->input_fld(), &QQuickItem::activeFocusChanged, this,
            &VideoCtrl::on_chat_focus);
    if (QInputMethod* keyboard = QGuiApplication::inputMethod())
        connect(keyboard, &QInputMethod::visibleChanged, this, &VideoCtrl::on_keyboard_visible);
}

VideoCtrl::~VideoCtrl() {
    cleanup();
}

QQuickItem* VideoCtrl::view() const {
    return _view.get();
}

bool VideoCtrl::broadcasting() const {
    // There is no separate flag: set_playing_look() shows and hides this button, and the
    // constructor hides it at the start.
    return _view->pause_btn()->isVisible();
}

bool VideoCtrl::album() const {
    return kit::LayoutManager::layout() == kit::Layouts::ALBUM;
}

void VideoCtrl::activate() {
    // init() loads nothing; it tells the observers, so handle_change() sets the chat panel again
    // from the shared data.
    AppDataProvider::video().init();
    _chat->activate();
    _chat->chat_view()->caption()->setVisible(!album());
    if (Hardware::cam()) {
        Hardware::set_cam_quality(1);
        show_camera();
        BroadcastModel::attach_cam();
    } else {
        show(OrbelError::NO_CAM);
    }
    // Back from the sharing screens, which lower the bandwidth.
    BroadcastModel::set_low_bw(false);
    if (Main* main = Main::inst(); main && main->stage())
        main->stage()->add_event_listener(platform::KeyboardEvent::KEY_UP, this, &VideoCtrl::on_key_up);
}

// Called from within the provider's init() and save(). The chat panel follows chat_opened only
// while the broadcast runs; otherwise it is closed and its open button hidden, whatever
// chat_opened says.
void VideoCtrl::handle_change() {
    Log::write("handle_change");
    const VideoDataProvider& video = AppDataProvider::video();
    ChatView* chat = _chat->chat_view();
    if (video.is_playing) {
        chat->set_opened(video.chat_opened);
    } else {
        chat->set_opened(false);
        chat->open_btn()->setVisible(false);
    }
}

void VideoCtrl::on_start() {
    if (!ui_enabled())
        return;
    start();
}

// The part of starting that does not ask whether the interface is enabled; on_start() does that
// for the button, while on_cam_switched() calls this directly. A banned broadcast gets only the
// message, before any state changes.
void VideoCtrl::start() {
    try {
        if (banned()) {
            show(OrbelError::BANNED);
            return;
        }
        VideoDataProvider& video = AppDataProvider::video();
        video.is_playing = true;
        video.save();
        set_playing_look(true);
        BroadcastModel::start_publish();
        _timer->reset();
        _timer->start();
    } catch (const std::exception& error) {
        Log::write("VideoCtrl::start", error.what());
    }
}

void VideoCtrl::on_pause() {
    // The chat has a say as well: while can_pause_trans() is false the press is ignored.
    if (!ui_enabled() || !_chat->can_pause_trans())
        return;
    stop();
}

void VideoCtrl::stop() {
    if (ui_enabled())
        do_stop();
}

// Stops without asking whether the interface is enabled, which cleanup() relies on; other callers
// go through stop(). It may run when no broadcast is on.
void VideoCtrl::do_stop() {
    VideoDataProvider& video = AppDataProvider::video();
    video.is_playing = false;
    // Both fields are set before save(), because save() calls the observers at once and they read
    // them. Clearing this one makes the next broadcast begin with the chat panel closed.
    video.chat_opened = false;
    video.save();
    set_playing_look(false);
    BroadcastModel::stop_publish();
    _timer->stop();
}

void VideoCtrl::set_playing_look(bool playing) {
    _view->pause_btn()->setVisible(playing);
    _view->back_btn()->setVisible(!playing);
    _view->play_btn()->setVisible(!playing);
    _view->begin_trans_mess()->setVisible(!playing);
    _view->caption_holder()->setVisible(!playing);
}

void VideoCtrl::on_tick() {
    // The time comes from the model, not from counting ticks, so a late tick does not make it
    // drift.
    _view->set_text(_view->length_txt(), TimeUtils::hhmmss_from_sec(BroadcastModel::duration()));
    _view->set_text(_view->connection_txt(),
                    QString::number(BroadcastModel::conn_quality()) + QLatin1Char('%'));
}

void VideoCtrl::on_update() {
    update(true);
}

// from_event is false for the first fill from the constructor, which must not initialise the
// broadcast model; true for a server update, which does so unless the broadcast is banned. A
// missing title shows as an empty line.
void VideoCtrl::update(bool from_event) {
    _view->set_title_text(BroadcastInfo::title.value_or(QString()));
    _view->set_text(_view->onliners_txt(), QString::number(BroadcastInfo::onliners));
    if (banned()) {
        show(OrbelError::BANNED);
        stop();
        return;
    }
    if (from_event)
        BroadcastModel::init();
}

void VideoCtrl::listen_to_updates(bool on) {
    if (on)
        BroadcastInfo::add_event_listener(BroadcastInfo::UPDATE, this, &VideoCtrl::on_update);
    else
        BroadcastInfo::remove_event_listener(BroadcastInfo::UPDATE, this, &VideoCtrl::on_update);
}

void VideoCtrl::watch_title_typing(bool on) {
    // Dropping the old connection first keeps it to one at most, even when called twice with true;
    // disconnecting an empty handle does nothing.
    disconnect(_title_typing);
    // This form of connect looks the names up at run time, so on_title_typed() must stay declared
    // as a slot under that exact name.
    if (on)
        _title_typing = connect(_view->caption_txt(), SIGNAL(textEdited()), this, SLOT(on_title_typed()));
}

// What the user types stays in the line until it loses focus, whatever the
// server says in between.
void VideoCtrl::on_title_typed() {
    listen_to_updates(false);
    // The first edit is enough to hold back the updates, so the signal is not needed again until
    // the line loses focus.
    watch_title_typing(false);
}

void VideoCtrl::on_title_focus(bool focused) {
    if (focused) {
        if (Settings::is_android)
            if (Main* main = Main::inst(); main && main->stage())
                main->stage()->request_soft_keyboard();
        return;
    }
    // The typed title is taken over before updates are listened to again; an update handled
    // earlier would put the old title back into the line.
    BroadcastInfo::title = _view->title_text();
    BroadcastInfo::save();
    listen_to_updates(true);
    watch_title_typing(true);
}

void VideoCtrl::on_chat_focus(bool focused) {
    if (focused && Settings::is_android)
        if (Main* main = Main::inst(); main && main->stage())
            main->stage()->request_soft_keyboard();
}

void VideoCtrl::on_keyboard_visible() {
    QInputMethod* keyboard = QGuiApplication::inputMethod();
    Main* main = Main::inst();
    // The keyboard signal is application-wide, so changes that belong to another screen are
    // ignored here.
    if (!keyboard || !main || !main->stage() || main->current_controller() != this)
        return;
    QQuickItem* focus = main->stage()->focus();
    const bool chat_input = focus == _chat->chat_view()->input_fld();
    if (keyboard->isVisible()) {
        if (!chat_input)
            return;
        _keyboard_open = true;
        const double height = keyboard->keyboardRectangle().height();
        _view->keyboard_opened(height, !Settings::is_android);
        // On Android the shrinking waits for on_key_up(): a keyboard 300 high over a footer of 50
        // leaves 300 - 50 - 2 = 248 pending. A negative value means that nothing is pending, as on
        // the other platforms.
        _pending_shrink =
            Settings::is_android ? height - _view->footer_height() - ANDROID_KEYBOARD_SLACK : -1;
        return;
    }
    // Closing matters if the keyboard was opened for the chat, or if the title line has the focus,
    // for which _keyboard_open is not set.
    if (!_keyboard_open && focus != _view->caption_txt())
        return;
    _keyboard_open = false;
    _pending_shrink = -1;
    _view->keyboard_closed();
    // If the title line had the focus, losing it runs on_title_focus(false), which saves the
    // title.
    main->stage()->clear_focus();
}

void VideoCtrl::on_key_up(platform::KeyboardEvent&) {
    if (_pending_shrink < 0)
        return;
    _view->shrink_chat(_pending_shrink);
    // Used up by one key press, so the following ones leave the chat's size alone.
    _pending_shrink = -1;
}

// There is no stop() here because set_playing_look() hides the back button while the broadcast
// runs.
void VideoCtrl::on_back() {
    if (!ui_enabled())
        return;
    ApiModel::broadcast_api()->reset();
    BroadcastModel::reset();
    if (Main* main = Main::inst())
        main->activate_login_view();
    log_out_of_networks();
    ChatModel::inst()->disconnect();
    _chat->clear();
}

// The server side decides this, so unlike on_back() it does not ask whether the interface is
// enabled, and it stops a running broadcast first.
void VideoCtrl::on_delete() {
    stop();
    ApiModel::broadcast_api()->reset();
    BroadcastModel::reset();
    if (Main* main = Main::inst())
        main->activate_login_view();
    log_out_of_networks();
    // Shown last, once the login screen has been made active.
    show(OrbelError::DELETE);
}

void VideoCtrl::log_out_of_networks() {
    FbApi::logout();
    VkApi::logout();
}

void VideoCtrl::on_settings() {
    if (!ui_enabled())
        return;
    Log::write("VideoCtrl", "settings");
    if (Main* main = Main::inst())
        main->activate_sett_view();
}

void VideoCtrl::on_share() {
    if (!ui_enabled())
        return;
    Log::write("VideoCtrl", "sharing");
    if (Main* main = Main::inst())
        main->activate_sharing_view();
}

void VideoCtrl::on_cam() {
    if (!ui_enabled())
        return;
    const QStringList cams = Hardware::cams();
    if (cams.isEmpty()) {
        stop();
        BroadcastModel::reset();
        show(OrbelError::NO_CAM);
        return;
    }
    // With a single camera there is nothing to switch to, so the broadcast goes on and only the
    // message appears.
    if (cams.size() == 1) {
        show(OrbelError::ONE_CAM);
        return;
    }
    // Must come before the interface is disabled below, since stop() does nothing while it is.
    stop();
    BroadcastModel::reset();
    // Switches between the first two cameras: index 0 gives 1, 1 gives 0, and 2 gives max(0, -1) =
    // 0.
    Hardware::set_cam(std::max(0, 1 - Hardware::curr_cam_index()));
    if (Main* main = Main::inst())
        main->set_ui_enabled(false);
    // The interface stays disabled for the 2000 ms until on_cam_switched(), so no button can start
    // or stop the broadcast in between.
    _switch_timer->reset();
    _switch_timer->start();
}

void VideoCtrl::on_cam_switched() {
    if (Main* main = Main::inst())
        main->set_ui_enabled(true);
    start();
}

void VideoCtrl::on_cam_changed() {
    if (!Hardware::cam()) {
        show(OrbelError::NO_CAM);
        return;
    }
    show_camera();
    if (Main* main = Main::inst())
        main->send_angle();
}

void VideoCtrl::handle_rotation() {
    _chat->chat_view()->caption()->setVisible(!album());
    AppDataProvider::video().init();
    // The camera is taken from the model and the view, then given back in the order activate()
    // uses: the view first, then the model.
    BroadcastModel::remove_cam();
    _view->hide_camera();
    show_camera();
    BroadcastModel::attach_cam();
}

void VideoCtrl::show_camera() {
    if (std::shared_ptr<platform::media::Camera> camera = Hardware::cam())
        _view->show_camera(std::move(camera));
}

void VideoCtrl::show(int error_code) {
    if (Main* main = Main::inst())
        main->show_error(OrbelError::get_error_message(error_code));
}

void VideoCtrl::cleanup() {
    if (_cleaned_up)
        return;
    // Set before the work begins, so the destructor's call after an explicit cleanup() does
    // nothing.
    _cleaned_up = true;
    // Done before do_stop(), whose save() would otherwise call handle_change() in the middle of
    // the teardown.
    AppDataProvider::video().remove_observer(this);
    do_stop();
    _view->hide_camera();
    Hardware::remove_event_listener(Hardware::CAM_CHANGED, this, &VideoCtrl::on_cam_changed);
    listen_to_updates(false);
    BroadcastInfo::remove_event_listener(BroadcastInfo::DELETE, this, &VideoCtrl::on_delete);
    if (Main* main = Main::inst(); main && main->stage())
        main->stage()->remove_event_listener(platform::KeyboardEvent::KEY_UP, this, &VideoCtrl::on_key_up);
    disconnect(_title_typing);
    for (QObject* button :
         {static_cast<QObject*>(_view->back_btn()), static_cast<QObject*>(_view->play_btn()),
          static_cast<QObject*>(_view->pause_btn()), static_cast<QObject*>(_view->settings_btn()),
          static_cast<QObject*>(_view->share_btn()), static_cast<QObject*>(_view->cam_btn())})
        disconnect(button, nullptr, this, nullptr);
    if (_timer)
        _timer->stop();
    // Only after do_stop(), which uses the timer without a check. From here on start() and
    // do_stop() must not be called.
    _timer.reset();
    // A camera switch still waiting would otherwise end in on_cam_switched() and start(), with
    // _timer already gone.
    if (_switch_timer)
        _switch_timer->stop();
}

} // namespace app
