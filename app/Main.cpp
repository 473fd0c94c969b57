#include "Main.h"

#include "CameraAngle.h"
#include "IResizable.h"
#include "Log.h"
#include "QmlTypes.h"
#include "Settings.h"
#include "controller/DescriptionCtrl.h"
#include "controller/ErrorCtrl.h"
#include "controller/LogCtrl.h"
#include "controller/LoginCtrl.h"
#include "controller/LoginFbCtrl.h"
#include "controller/LoginVkCtrl.h"
#include "controller/RubricsCtrl.h"
#include "controller/SettingsCtrl.h"
#include "controller/SharingCtrl.h"
#include "controller/SharingFbCtrl.h"
#include "controller/SharingVkCtrl.h"
#include "controller/VideoCtrl.h"
#include "dialogs/ConfirmDlg.h"
#include "model/ApiModel.h"
#include "model/BroadcastModel.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "model/vkApiWrappers/VkApi.h"
#include "utils/Hardware.h"
#include "utils/Scale.h"

#include "kit/layout/LayoutEvent.h"
#include "kit/layout/LayoutManager.h"
#include "kit/layout/Layouts.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"
#include "platform/Fonts.h"
#include "platform/Stage.h"
#include "platform/StageEvents.h"
#include "platform/Timer.h"
#include "platform/media/encode/FfmpegLibraries.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <cmath>
#include <memory>

namespace app {

// The benchmark of the cold start reads this (QT_LOGGING_RULES="orbel.startup.debug=true").
Q_LOGGING_CATEGORY(startup, "orbel.startup", QtWarningMsg)

namespace {
constexpr int START_DELAY_MS = 500;
constexpr int FRAME_RATE = 16;
constexpr double DESIGN_ALBUM_W = 960;
constexpr double DESIGN_ALBUM_H = 640;
// The loading indicator turns once in 1200 ms.
constexpr double SPIN_DEGREES_PER_MS = 360.0 / 1200;
} // namespace

Main::Main(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("main"));
    Log::install();
    register_qml_types();
    // Off the stage the drawing waits for construct(), which loads it once on the stage.
    if (platform::Stage::of(this))
        on_stage();
}

Main::~Main() {
    if (_stage) {
        _stage->remove_event_listener(platform::Stage::ACTIVATE, this, &Main::on_activate);
        _stage->remove_event_listener(platform::Stage::EXITING, this, &Main::on_exiting);
        _stage->remove_event_listener(platform::KeyboardEvent::KEY_UP, this, &Main::on_key_up);
        _stage->remove_event_listener(platform::Stage::RESIZE, this, &Main::on_resize);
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
    _stage->add_event_listener(platform::Stage::RESIZE, this, &Main::on_resize);
    _inst = this;
    construct();
}

void Main::construct() {
    // The start timer runs from here, so that the fonts, the drawings and the
    // window's first showing take their time while it runs, not before it.
    // Nothing can tell: the timer fires only once this has returned.
    _start_timer = std::make_unique<platform::Timer>(START_DELAY_MS, 1);
    connect(_start_timer.get(), &platform::Timer::tick, this, &Main::init_default_view);
    _start_timer->start();
    qCDebug(startup, "start timer started at %lld ms since the epoch",
            static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));

    Settings::init(_stage);
    kit::LayoutManager::init(_stage);
    // Fonts before the drawings: every drawing measures its texts with them.
    _fonts = std::make_unique<platform::Fonts>();
    QQuickItem* drawing = platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/Main.qml")));
    // The window is shown before the first screen: it shows the screens' colour, not white.
    _stage->window()->setColor(drawing->property("background").value<QColor>());
    _warm_up = kit::ResReader::read(this, QStringLiteral("warm_up"));
    _loader = kit::ResReader::read(this, QStringLiteral("loader"));
    _spinner = kit::ResReader::read(_loader, QStringLiteral("spinner"));
    // The one thing that moves by itself: it is redrawn at the stage's frame rate, not the display's.
    _spin_timer = std::make_unique<platform::Timer>(qRound(1000.0 / _stage->frame_rate()), 0);
    connect(_spin_timer.get(), &platform::Timer::tick, this, &Main::spin_loader);
    _loader->setVisible(false);
    _loader->setParentItem(nullptr);
    kit::LayoutManager::add_event_listener(kit::LayoutEvent::CHANGED, this, &Main::handle_rotation);

    _login_ctrl = std::make_unique<LoginCtrl>();
    _login_vk_ctrl = std::make_unique<LoginVkCtrl>();
    _login_fb_ctrl = std::make_unique<LoginFbCtrl>();
    _video_ctrl = std::make_unique<VideoCtrl>();
    _sett_ctrl = std::make_unique<SettingsCtrl>();
    _description_ctrl = std::make_unique<DescriptionCtrl>();
    _rubrics_ctrl = std::make_unique<RubricsCtrl>();
    _error_ctrl = std::make_unique<ErrorCtrl>();
    _sharing_ctrl = std::make_unique<SharingCtrl>();
    _sharing_vk_ctrl = std::make_unique<SharingVkCtrl>();
    _sharing_fb_ctrl = std::make_unique<SharingFbCtrl>();
    _log_ctrl = std::make_unique<LogCtrl>();

    // The remembered user is read now rather than when the login screen first shows.
    ApiModel::user_model();
}

void Main::init_default_view() {
    kit::LayoutManager::check();
    if (_loader && _stage) {
        Scale::applay(_loader, qMin(_stage->width() / DESIGN_ALBUM_W, _stage->height() / DESIGN_ALBUM_H));
        center_loader();
    }
    activate_login_view();
    trace_first_frame();
    // The first screen is drawn at once.
    if (_stage)
        _stage->draw_now();
    // The login screen holds the glyphs now; the frames to come need not draw them twice.
    delete _warm_up;
    // The catalogue loads behind the login screen; nobody waits for it here.
    OrbelRubrics::init();
    load_media_after_first_frame();
}

void Main::after_next_frame(std::function<void()> then, Qt::ConnectionType type) {
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(
        _stage->window(), &QQuickWindow::frameSwapped, this,
        [once, then = std::move(then)] {
            QObject::disconnect(*once);
            then();
        },
        type);
}

void Main::load_media_after_first_frame() {
    if (!_stage) {
        platform::media::FfmpegLibraries::load_soon();
        return;
    }
    // The preview and the encoders need them once the user is in: loaded while
    // they log in, and not before the login screen is drawn, which would wait
    // on the loader's lock for them.
    after_next_frame([] { platform::media::FfmpegLibraries::load_soon(); }, Qt::QueuedConnection);
}

void Main::trace_first_frame() {
    if (!startup().isDebugEnabled() || !_stage)
        return;
    // frameSwapped comes from the render thread; the time is taken there.
    after_next_frame(
        [] {
            qCDebug(startup, "login screen first frame at %lld ms since the epoch",
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        },
        Qt::DirectConnection);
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
    release_screen(_login_vk_ctrl);
    release_screen(_login_fb_ctrl);
    if (_video_ctrl) {
        // Stops a running broadcast; leaving the screen alone would not.
        if (_current == _video_ctrl.get())
            _current = nullptr;
        _video_ctrl->cleanup();
        _video_ctrl.reset();
    }
    release_screen(_sett_ctrl);
    release_screen(_description_ctrl);
    release_screen(_rubrics_ctrl);
    release_screen(_sharing_vk_ctrl);
    release_screen(_sharing_fb_ctrl);
    release_screen(_sharing_ctrl);
    // The social clients that were used log out and go.
    VkApi::dispose();
    FbApi::dispose();
    _stage->exit();
}

template <class C> void Main::release_screen(std::unique_ptr<C>& controller) {
    if (!controller)
        return;
    if (_current == controller.get())
        _current = nullptr;
    controller->deactivate();
    controller.reset();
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
// The extra steps run even when the switch was dropped: the screen itself
// does nothing then, having no web view.
void Main::activate_login_vk_view(platform::Event*) {
    if (!_login_vk_ctrl)
        return;
    open_screen(_login_vk_ctrl.get());
    _login_vk_ctrl->init_login();
}
void Main::activate_login_fb_view(platform::Event*) {
    if (!_login_fb_ctrl)
        return;
    open_screen(_login_fb_ctrl.get());
    _login_fb_ctrl->init_login();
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
    if (!_sharing_vk_ctrl)
        return;
    open_screen(_sharing_vk_ctrl.get());
    _sharing_vk_ctrl->init_share();
}
void Main::activate_sharing_fb_view(platform::Event*) {
    if (!_sharing_fb_ctrl)
        return;
    open_screen(_sharing_fb_ctrl.get());
    _sharing_fb_ctrl->init_share();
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
    take_keys_for(view);
    set_ui_enabled(true);
}

void Main::report(const QString& message) {
    if (_inst)
        _inst->show_error(message);
    else if (_report_sink)
        _report_sink(message);
}

void Main::set_report_sink(std::function<void(const QString&)> sink) {
    _report_sink = std::move(sink);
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
    take_keys_for(view);
    set_ui_enabled(true);
}

void Main::take_keys_for(QQuickItem* overlay) {
    // The field that had the focus lets it go (its caret, its hint and the soft
    // keyboard with it), and what is typed while the overlay shows never reaches it.
    _stage->clear_focus();
    _stage->hold_keys_for(overlay);
}

bool Main::log_showing() const {
    QQuickItem* view = _log_ctrl ? _log_ctrl->view() : nullptr;
    return view && view->parentItem() == this && view->isVisible();
}

void Main::resize_overlays(int width, int height, const QString& layout) {
    if (error_showing())
        if (auto* resizable = dynamic_cast<IResizable*>(_error_ctrl->view()))
            resizable->resize(width, height, layout);
    if (log_showing())
        if (auto* resizable = dynamic_cast<IResizable*>(_log_ctrl->view()))
            resizable->resize(width, height, layout);
}

void Main::on_resize() {
    if (!_stage)
        return;
    const int w = _stage->width();
    const int h = _stage->height();
    // A turn is laid out by handle_rotation once the layout manager announces it,
    // and a stage that the soft keyboard shrinks keeps its layout (the login
    // screen keeps its top half in view).
    if ((w > h) != (kit::LayoutManager::layout() == kit::Layouts::ALBUM) || _stage->soft_keyboard_visible())
        return;
    center_loader();
    if (_current)
        if (auto* resizable = dynamic_cast<IResizable*>(_current->view()))
            resizable->resize(w, h, kit::LayoutManager::layout());
    resize_overlays(w, h, kit::LayoutManager::layout());
    ConfirmDlg::resize(w, h);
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
        if (_spin_timer)
            _spin_timer->stop();
        return;
    }
    center_loader();
    platform::Stage::add_child(_stage->root(), _loader);
    _loader->setVisible(true);
    if (_spin_timer && !_spin_timer->running())
        _spin_timer->start();
}

void Main::spin_loader() {
    if (_spinner)
        _spinner->setRotation(
            std::fmod(_spinner->rotation() + SPIN_DEGREES_PER_MS * _spin_timer->delay(), 360));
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
    // The log overlay turns too, under the error overlay that stays on top.
    resize_overlays(w, h, layout);
    if (error_showing()) {
        platform::Stage::add_child(this, _error_ctrl->view());
        set_ui_enabled(true);
    }
    if (_stage)
        ConfirmDlg::resize(_stage->width(), _stage->height());
}

} // namespace app
