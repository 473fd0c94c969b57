#include "Stage.h"

#include "StageEvents.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlProperty>
#include <QScreen>
#include <QThread>
#include <algorithm>

#ifdef Q_OS_ANDROID
#include <QJniObject>
#endif

namespace platform {

namespace {
QHash<const QQuickWindow*, Stage*>& stages() {
    static QHash<const QQuickWindow*, Stage*> map;
    return map;
}
} // namespace

Stage::Stage(QQuickWindow* window, DeviceFacts facts) : Stage(window) {
    _facts = std::move(facts);
}

Stage::Stage(QQuickWindow* window) : _window(window) {
    Q_ASSERT(window);
    stages().insert(window, this);
    _last_wide = width() > height();
    _reported_size = QSize(width(), height());
    window->installEventFilter(this);
    _frame_wait.setSingleShot(true);
    _frame_wait.setTimerType(Qt::PreciseTimer);
    connect(&_frame_wait, &QTimer::timeout, this, &Stage::release_frame);
    // Only a frame drawn on this thread counts: there drawing and showing end
    // together, before the next request comes. A render thread shows its
    // frame after the drawing, while requests may already come, and draws
    // no frame at all for a request with nothing new.
    _frame_drawn = connect(
        window, &QQuickWindow::afterRendering, window,
        [marks = _frame_marks, thread = QThread::currentThread()] {
            if (QThread::currentThread() == thread)
                marks->drawn = true;
        },
        Qt::DirectConnection);
    _frame_shown = connect(
        window, &QQuickWindow::frameSwapped, window, [marks = _frame_marks] { marks->shown = true; },
        Qt::DirectConnection);
    connect(window, &QWindow::widthChanged, this, &Stage::on_size_changed);
    connect(window, &QWindow::heightChanged, this, &Stage::on_size_changed);
    connect(window, &QWindow::visibleChanged, this, &Stage::on_visible);
    connect(window, &QQuickWindow::activeFocusItemChanged, this, &Stage::on_focus_changed);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &Stage::on_application_state);
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            Event e(EXITING, false, true);
            dispatch_event_safely(e);
        });
    }
    if (QScreen* screen = window->screen())
        connect(screen, &QScreen::orientationChanged, this, [this] {
            if (!_auto_orients)
                return;
            Event e(ORIENTATION_CHANGE, true, true);
            dispatch_event_safely(e);
        });
    _exit_handler = [] { QCoreApplication::quit(); };
}

Stage::~Stage() {
    disconnect(_frame_drawn);
    disconnect(_frame_shown);
    if (_window)
        _window->removeEventFilter(this);
    stages().remove(_window.data());
    for (auto it = stages().begin(); it != stages().end();)
        it = it.value() == this ? stages().erase(it) : std::next(it);
}

const DeviceFacts& Stage::device() const {
    if (!_facts)
        _facts = DeviceFacts::from_platform();
    return *_facts;
}

Stage* Stage::of(const QQuickItem* item) {
    if (!item || !item->window())
        return nullptr;
    return stages().value(item->window(), nullptr);
}

void Stage::set_size(int w, int h) {
    _window->resize(w, h);
    // The window system may deliver the new geometry later; the stage's size is
    // the asked one from now on.
    if (_window->width() != w || _window->height() != h) {
        _window->setWidth(w);
        _window->setHeight(h);
    }
    _window->contentItem()->setSize(QSizeF(w, h));
    report_size();
}

void Stage::set_keep_awake(bool on) {
    _keep_awake = on;
#ifdef Q_OS_ANDROID
    QNativeInterface::QAndroidApplication::runOnAndroidMainThread([on] {
        QJniObject activity = QNativeInterface::QAndroidApplication::context();
        QJniObject window = activity.callObjectMethod("getWindow", "()Landroid/view/Window;");
        constexpr jint FLAG_KEEP_SCREEN_ON = 128;
        if (on)
            window.callMethod<void>("addFlags", "(I)V", FLAG_KEEP_SCREEN_ON);
        else
            window.callMethod<void>("clearFlags", "(I)V", FLAG_KEEP_SCREEN_ON);
    });
#endif
}

void Stage::clear_focus() {
    // The focus item may be one of the web engine's, whose class carries no type
    // information: it is reached through Qt's property system, not by a member call.
    if (QQuickItem* item = _window->activeFocusItem())
        QQmlProperty::write(item, QStringLiteral("focus"), false);
    _window->contentItem()->setFocus(true);
    if (QInputMethod* im = QGuiApplication::inputMethod())
        im->hide();
}

void Stage::request_soft_keyboard() {
    if (QInputMethod* im = QGuiApplication::inputMethod())
        im->show();
}

bool Stage::soft_keyboard_visible() const {
    QInputMethod* im = QGuiApplication::inputMethod();
    return im && im->isVisible();
}

void Stage::exit() {
    if (_exit_handler)
        _exit_handler();
}

void Stage::add_child(QQuickItem* parent, QQuickItem* child) {
    if (!parent || !child)
        return;
    if (child->parentItem() == parent) {
        const auto children = parent->childItems();
        if (!children.isEmpty() && children.last() != child)
            child->stackAfter(children.last());
        return;
    }
    child->setParentItem(parent);
}

void Stage::remove_from_parent(QQuickItem* child) {
    if (child)
        child->setParentItem(nullptr);
}

bool Stage::is_topmost(const QQuickItem* parent, const QQuickItem* child) {
    if (!parent || !child || child->parentItem() != parent)
        return false;
    return parent->childItems().last() == child;
}

QQuickItem* Stage::deepest_at(QQuickItem* item, QPointF scene_pos) {
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    // A web page takes its own clicks: the engine's items inside the view carry
    // no type information and are not looked into.
    if (item->inherits("QQuickWebEngineView"))
        return item->width() > 0 && item->height() > 0 && item->contains(item->mapFromScene(scene_pos))
                   ? item
                   : nullptr;
    auto children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (QQuickItem* hit = deepest_at(*it, scene_pos))
            return hit;
    if (item->width() > 0 && item->height() > 0 && item->contains(item->mapFromScene(scene_pos)))
        return item;
    return nullptr;
}

QQuickItem* Stage::click_target_at(QPointF stage_pos) const {
    QQuickItem* deepest = deepest_at(root(), stage_pos);
    for (QQuickItem* it = deepest; it; it = it->parentItem())
        if (it->acceptedMouseButtons() & Qt::LeftButton)
            return it;
    return deepest ? deepest : root();
}

void Stage::hold_keys_for(QQuickItem* overlay) {
    _key_holders.removeAll(nullptr);
    if (overlay && !_key_holders.contains(overlay))
        _key_holders.append(overlay);
}

bool Stage::keys_held() const {
    for (const QPointer<QQuickItem>& holder : _key_holders)
        if (holder && holder->window() == _window && holder->isVisible())
            return true;
    return false;
}

bool Stage::key_for_elsewhere() const {
    if (!keys_held())
        return false;
    // The holders are asked rather than the focus item's parents: the focus may
    // sit in the web engine's own item, whose class carries no type information.
    QQuickItem* focus = _window->activeFocusItem();
    for (const QPointer<QQuickItem>& holder : _key_holders)
        if (holder && holder->isVisible() && (holder == focus || holder->isAncestorOf(focus)))
            return false;
    return true;
}

void Stage::on_focus_changed() {
    // A field under an overlay that holds the keys would show its caret and
    // drop its hint, and keep the focus once the overlay has gone.
    QQuickItem* focus = _window->activeFocusItem();
    if (focus && focus != _window->contentItem() && key_for_elsewhere())
        QMetaObject::invokeMethod(this, &Stage::release_focus_under_overlay, Qt::QueuedConnection);
}

void Stage::release_focus_under_overlay() {
    QQuickItem* focus = _window->activeFocusItem();
    if (focus && focus != _window->contentItem() && key_for_elsewhere())
        clear_focus();
}

bool Stage::hold_frame() {
    if (_frame_rate <= 0)
        return false;
    const qint64 interval_ns = 1000000000LL / _frame_rate;
    if (!_frame_clock.isValid())
        _frame_clock.start();
    const qint64 now_ns = _frame_clock.nsecsElapsed();
    // A millisecond early is on time: timers, the camera's too, keep whole milliseconds.
    const bool due = !_framed_once || now_ns >= _next_frame_ns - 1000000;
    // The last frame let through drew nothing to show (its request was for
    // a change already shown): it leaves its beat to this one, which is
    // not held a whole frame for it.
    const bool beat_unused = _frame_marks->drawn && !_frame_marks->shown;
    if (due || beat_unused) {
        if (due) {
            // A frame a little late keeps the beat, so that the next is not held for it.
            const bool on_beat = _framed_once && now_ns - _next_frame_ns < interval_ns / 2;
            _next_frame_ns =
                (on_beat ? std::max(_next_frame_ns, now_ns - interval_ns / 2) : now_ns) + interval_ns;
        }
        _framed_once = true;
        _frame_held = false;
        _frame_marks->drawn = false;
        _frame_marks->shown = false;
        return false;
    }
    _frame_held = true;
    if (!_frame_wait.isActive())
        _frame_wait.start(int((_next_frame_ns - now_ns + 999999) / 1000000));
    return true;
}

void Stage::draw_now() {
    if (!_window || !_window->isExposed())
        return;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(_window, &request);
}

void Stage::release_frame() {
    // Handed over at once: asking the platform again would add its own wait.
    if (_frame_held)
        draw_now();
}

bool Stage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window)
        return false;
    switch (event->type()) {
    case QEvent::UpdateRequest:
        return hold_frame();
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        return key_for_elsewhere();
    case QEvent::KeyRelease: {
        KeyboardEvent e(KeyboardEvent::KEY_UP, static_cast<QKeyEvent*>(event)->key());
        dispatch_event_safely(e);
        return key_for_elsewhere();
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // A touch the window left unhandled comes back as a mouse press: it was followed as a touch.
        if (me->button() == Qt::LeftButton && me->source() != Qt::MouseEventSynthesizedByQt)
            _pressed = true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || !_pressed || me->source() == Qt::MouseEventSynthesizedByQt)
            break;
        _pressed = false;
        click_at(me->scenePosition());
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        on_touch(static_cast<QTouchEvent*>(event));
        break;
    case QEvent::TouchCancel:
        _touch_id = -1;
        break;
    default:
        break;
    }
    return false;
}

void Stage::on_touch(QTouchEvent* event) {
    for (const QEventPoint& point : event->points()) {
        if (point.state() == QEventPoint::Pressed && _touch_id < 0) {
            _touch_id = point.id();
        } else if (point.state() == QEventPoint::Released && point.id() == _touch_id) {
            _touch_id = -1;
            click_at(point.scenePosition());
            return;
        }
    }
}

void Stage::click_at(QPointF scene_pos) {
    MouseEvent e(MouseEvent::CLICK, click_target_at(scene_pos), scene_pos);
    dispatch_event_safely(e);
}

void Stage::on_application_state(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        if (_activated_once && !_in_background)
            return;
        _activated_once = true;
        _in_background = false;
        Event e(ACTIVATE);
        dispatch_event_safely(e);
    } else if (_activated_once && !_in_background) {
        _in_background = true;
        Event e(DEACTIVATE);
        dispatch_event_safely(e);
    }
}

void Stage::on_visible(bool visible) {
    // The first showing counts as an activation even where the window system
    // never makes the application active (a bare X server, offscreen).
    if (visible && !_activated_once) {
        _activated_once = true;
        Event e(ACTIVATE);
        dispatch_event_safely(e);
    }
}

void Stage::on_size_changed() {
    // Width and height arrive one at a time; report the new size once both are in.
    if (_size_report_queued)
        return;
    _size_report_queued = true;
    QMetaObject::invokeMethod(this, &Stage::report_size, Qt::QueuedConnection);
}

void Stage::report_size() {
    _size_report_queued = false;
    // set_size reports at once; the window's own signals then ask again for the same size.
    const QSize now(width(), height());
    if (now == _reported_size)
        return;
    _reported_size = now;
    Event resized(RESIZE);
    dispatch_event_safely(resized);
    const bool wide = width() > height();
    if (wide == _last_wide)
        return;
    _last_wide = wide;
    if (!_auto_orients)
        return;
    Event turned(ORIENTATION_CHANGE, true, true);
    dispatch_event_safely(turned);
}

} // namespace platform
