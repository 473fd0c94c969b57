#include "Main.h"

#include "CameraAngle.h"
#include "IResizable.h"
#include "Log.h"
#include "QmlTypes.h"
#include "Settings.h"
#include "controller/ErrorCtrl.h"
#include "controller/LoginCtrl.h"
#include "controller/LogCtrl.h"
#include "controller/VideoCtrl.h"
#include "dialogs/ConfirmDlg.h"
#include "model/BroadcastModel.h"
#include "utils/Hardware.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "utils/Scale.h"

#include "kit/layout/LayoutEvent.h"
#include "kit/layout/LayoutManager.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"
#include "platform/Fonts.h"
#include "platform/Stage.h"
#include "platform/StageEvents.h"
#include "platform/Timer.h"

namespace app {

namespace {
constexpr int START_DELAY_MS = 500;
constexpr int FRAME_RATE = 16;
constexpr double DESIGN_ALBUM_W = 960;
constexpr double DESIGN_ALBUM_H = 640;
} // namespace

Main::Main(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("main"));
    Log::install();
    register_qml_types();
    // Fonts first: every drawing measures its texts with them.
    _fonts = std::make_unique<platform::Fonts>();
    platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/Main.qml")));
    if (platform::Stage::of(this))
        on_stage();
}

Main::~Main() {
    if (_stage) {
        _stage->remove_event_listener(platform::Stage::ACTIVATE, this, &Main::on_activate);
        _stage->remove_event_listener(platform::Stage::EXITING, this, &Main::on_exiting);
        _stage->remove_event_listener(platform::KeyboardEvent::KEY_UP, this, &Main::on_key_up);
    }
    if (_inst == this)
        _inst = nullptr;
}

void Main::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window && !_set_up && platform::Stage::of(this))
        on_stage();
}

void Main::on_stage() {
    if (_set_up)
        return;
    _set_up = true;
    _stage = platform::Stage::of(this);
    // Views lay themselves out in stage pixels: the root sits at the top left, unscaled.
    setPosition(QPointF(0, 0));
    _stage->set_frame_rate(FRAME_RATE);
    _stage->set_keep_awake(true);
    _stage->add_event_listener(platform::Stage::ACTIVATE, this, &Main::on_activate);
    _stage->add_event_listener(platform::Stage::EXITING, this, &Main::on_exiting);
    _stage->add_event_listener(platform::KeyboardEvent::KEY_UP, this, &Main::on_key_up);
    _inst = this;
    construct();
}

void Main::construct() {
    Settings::init(_stage);
    kit::LayoutManager::init(_stage);
    _loader = kit::ResReader::read(this, QStringLiteral("loader"));
    _loader->setVisible(false);
    _loader->setParentItem(nullptr);
    kit::LayoutManager::add_event_listener(kit::LayoutEvent::CHANGED, this, &Main::handle_rotation);

    _login_ctrl = std::make_unique<LoginCtrl>();
    _video_ctrl = std::make_unique<VideoCtrl>();
    _error_ctrl = std::make_unique<ErrorCtrl>();
    _log_ctrl = std::make_unique<LogCtrl>();

    _start_timer = std::make_unique<platform::Timer>(START_DELAY_MS, 1);
    connect(_start_timer.get(), &platform::Timer::tick, this, &Main::init_default_view);
    _start_timer->start();
}

void Main::init_default_view() {
    kit::LayoutManager::check();
    if (_loader && _stage) {
        Scale::applay(_loader, qMin(_stage->width() / DESIGN_ALBUM_W, _stage->height() / DESIGN_ALBUM_H));
        center_loader();
    }
    activate_login_view();
    // The catalogue loads behind the login screen; nobody waits for it here.
    OrbelRubrics::init();
}

void Main::on_activate() {
    Log::write(this, "activate");
    OrbelApi::check_api_live();
}

void Main::on_exiting() {
    Log::write("Main::exit()");
    _stage->remove_event_listener(platform::Stage::EXITING, this, &Main::on_exiting);
    if (_login_ctrl) {
        if (_current == _login_ctrl.get())
            _current = nullptr;
        _login_ctrl->deactivate();
        _login_ctrl->cleanup();
        _login_ctrl.reset();
    }
    if (_video_ctrl) {
        // Stops a running broadcast; leaving the screen alone would not.
        if (_current == _video_ctrl.get())
            _current = nullptr;
        _video_ctrl->cleanup();
        _video_ctrl.reset();
    }
    _stage->exit();
}

void Main::on_key_up(platform::KeyboardEvent& event) {
    if (event.key_code() == Qt::Key_Return || event.key_code() == Qt::Key_Enter)
        _stage->clear_focus();
}

void Main::open_screen(IController* controller) {
    if (controller)
        activate_view(controller);
}

void Main::activate_login_view(platform::Event*) {
    open_screen(_login_ctrl.get());
}
void Main::activate_login_vk_view(platform::Event*) {
    open_screen(_login_vk_ctrl.get());
}
void Main::activate_login_fb_view(platform::Event*) {
    open_screen(_login_fb_ctrl.get());
}
void Main::activate_video_view(platform::Event*) {
    open_screen(_video_ctrl.get());
}
void Main::activate_sett_view(platform::Event*) {
    open_screen(_sett_ctrl.get());
}
void Main::activate_description_view(platform::Event*) {
    open_screen(_description_ctrl.get());
}
void Main::activate_rubrics_view(platform::Event*) {
    open_screen(_rubrics_ctrl.get());
}
void Main::activate_sharing_view(platform::Event*) {
    open_screen(_sharing_ctrl.get());
}
void Main::activate_sharing_vk_view(platform::Event*) {
    open_screen(_sharing_vk_ctrl.get());
}
void Main::activate_sharing_fb_view(platform::Event*) {
    open_screen(_sharing_fb_ctrl.get());
}

void Main::activate_view(IController* controller) {
    if (!_ui_enabled || !controller || !_stage)
        return;
    QQuickItem* view = controller->view();
    platform::Stage::add_child(this, view);
    if (auto* resizable = dynamic_cast<IResizable*>(view))
        resizable->resize(_stage->width(), _stage->height(), kit::LayoutManager::layout());
    view->setVisible(true);
    if (_current && _current != controller) {
        // A screen that fails to go away must not keep the next one from opening.
        try {
            if (QQuickItem* previous = _current->view()) {
                previous->setVisible(false);
                platform::Stage::remove_from_parent(previous);
            }
            _current->deactivate();
        } catch (const std::exception& e) {
            Log::write("Main::activate_view", "deactivate failed", e.what());
        }
    }
    controller->activate();
    _current = controller;
    if (error_showing()) {
        platform::Stage::add_child(this, _error_ctrl->view());
        set_ui_enabled(true);
    }
}

bool Main::error_showing() const {
    QQuickItem* view = _error_ctrl ? _error_ctrl->view() : nullptr;
    return view && view->parentItem() == this && view->isVisible();
}

void Main::show_error(const QString& message) {
    if (!_error_ctrl || !_stage)
        return;
    Log::write("show_error", message);
    if (!_error_ctrl->view())
        _error_ctrl->activate();
    QQuickItem* view = _error_ctrl->view();
    if (auto* resizable = dynamic_cast<IResizable*>(view))
        resizable->resize(_stage->width(), _stage->height(), kit::LayoutManager::layout());
    _error_ctrl->set_text(message);
    view->setVisible(true);
    platform::Stage::add_child(this, view);
    set_ui_enabled(true);
}

void Main::report(const QString& message) {
    if (_inst)
        _inst->show_error(message);
}

void Main::show_log() {
    if (!_log_ctrl || !_stage)
        return;
    _log_ctrl->activate();
    QQuickItem* view = _log_ctrl->view();
    if (auto* resizable = dynamic_cast<IResizable*>(view))
        resizable->resize(_stage->width(), _stage->height(), kit::LayoutManager::layout());
    view->setVisible(true);
    platform::Stage::add_child(this, view);
    set_ui_enabled(true);
}

void Main::center_loader() {
    if (!_loader || !_stage)
        return;
    const double w = _loader->width() * _loader->scale();
    const double h = _loader->height() * _loader->scale();
    _loader->setPosition(QPointF((_stage->width() - w) / 2, (_stage->height() - h) / 2));
}

void Main::set_ui_enabled(bool enabled) {
    _ui_enabled = enabled;
    if (!_loader || !_stage)
        return;
    if (enabled) {
        _loader->setVisible(false);
        platform::Stage::remove_from_parent(_loader);
        return;
    }
    center_loader();
    platform::Stage::add_child(_stage->root(), _loader);
    _loader->setVisible(true);
}

void Main::set_inet_live(bool live) {
    _inet_live = live;
    if (_login_ctrl)
        _login_ctrl->set_enabled(live);
}

void Main::send_angle() {
    BroadcastModel::send_angle(CameraAngle::of(kit::LayoutManager::layout(), Settings::is_android,
                                               Settings::is_tablet, Hardware::curr_cam_index()));
}

void Main::handle_rotation() {
    center_loader();
    send_angle();
    const int w = kit::LayoutManager::curr_width();
    const int h = kit::LayoutManager::curr_height();
    const QString layout = kit::LayoutManager::layout();
    if (_current) {
        if (auto* resizable = dynamic_cast<IResizable*>(_current->view()))
            resizable->resize(w, h, layout);
        _current->handle_rotation();
    }
    if (error_showing()) {
        if (auto* resizable = dynamic_cast<IResizable*>(_error_ctrl->view()))
            resizable->resize(w, h, layout);
        platform::Stage::add_child(this, _error_ctrl->view());
        set_ui_enabled(true);
    }
    if (_stage)
        ConfirmDlg::resize(_stage->width(), _stage->height());
}

} // namespace app
