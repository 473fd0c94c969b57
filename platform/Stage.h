#pragma once

#include "DeviceFacts.h"
#include "EventDispatcher.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QTouchEvent>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The stage: the application's window and its content item, with the facts
// and the application-wide events the upper layers need.
//
// Events dispatched (types): "activate" (at the first showing and whenever the
// application comes back to the foreground), "deactivate", "exiting" (the
// application is about to end), "keyUp" (KeyboardEvent), "click" (MouseEvent,
// before the items under the point see it), "resize", and "orientationChange"
// (the screen turned, or on desktop the window changed between wide and tall,
// while auto_orients is on). A touch makes a click as the left button does:
// the first touch point is followed, from its press to its release.
class Stage : public QObject, public EventDispatcher {
    Q_OBJECT
public:
    static inline const QString ACTIVATE = QStringLiteral("activate");
    static inline const QString DEACTIVATE = QStringLiteral("deactivate");
    static inline const QString EXITING = QStringLiteral("exiting");
    static inline const QString RESIZE = QStringLiteral("resize");
    static inline const QString ORIENTATION_CHANGE = QStringLiteral("orientationChange");

    // Does not take the window; the window must outlive the stage. Without
    // facts given, the device's own are read when first asked for: looking for
    // cameras and sensors takes 10 ms that a start need not wait for.
    explicit Stage(QQuickWindow* window);
    Stage(QQuickWindow* window, DeviceFacts facts);
    ~Stage() override;

    // The stage of the window an item is shown in, or none.
    static Stage* of(const QQuickItem* item);

    QQuickWindow* window() const { return _window; }
    QQuickItem* root() const { return _window->contentItem(); }

    int width() const { return _window->width(); }
    int height() const { return _window->height(); }
    // Sets the stage's size and reports it at once (tests and desktop runs).
    void set_size(int width, int height);

    const DeviceFacts& device() const;
    void set_device(const DeviceFacts& facts) { _facts = facts; }
    int full_screen_width() const { return device().full_screen_width; }
    int full_screen_height() const { return device().full_screen_height; }

    // The window draws at most this many frames a second: an update asked
    // for sooner waits for its frame, with whatever else changes by then.
    int frame_rate() const { return _frame_rate; }
    void set_frame_rate(int fps) { _frame_rate = fps; }
    // Draws what changed now, in the frame rate's limit, instead of after the
    // platform's own short wait for more changes.
    void draw_now();
    bool keep_awake() const { return _keep_awake; }
    void set_keep_awake(bool on);
    bool auto_orients() const { return _auto_orients; }
    void set_auto_orients(bool on) { _auto_orients = on; }

    QQuickItem* focus() const { return _window->activeFocusItem(); }
    // Takes the keyboard focus off every item, which closes the soft keyboard.
    void clear_focus();
    void request_soft_keyboard();
    bool soft_keyboard_visible() const;

    // The item a click at this point would reach (see MouseEvent).
    QQuickItem* click_target_at(QPointF stage_pos) const;

    // An overlay that takes the key input while it shows on this stage: keys
    // meant for any item outside every such overlay that shows are dropped
    // (the screen under it never sees them), and an item outside that takes the
    // focus (a press on a field beside the overlay) loses it again at once.
    // Held weakly; asking twice changes nothing.
    void hold_keys_for(QQuickItem* overlay);
    // Whether one of those overlays shows now.
    bool keys_held() const;

    // Ends the application. Tests replace what this does.
    void exit();
    void set_exit_handler(std::function<void()> handler) { _exit_handler = std::move(handler); }

    // Display-list helpers: a child added or raised goes above its siblings.
    static void add_child(QQuickItem* parent, QQuickItem* child);
    static void remove_from_parent(QQuickItem* child);
    static bool is_topmost(const QQuickItem* parent, const QQuickItem* child);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void on_application_state(Qt::ApplicationState state);
    void on_visible(bool visible);
    void on_size_changed();
    void report_size();
    void click_at(QPointF scene_pos);
    void on_touch(QTouchEvent* event);
    bool key_for_elsewhere() const;
    void on_focus_changed();
    void release_focus_under_overlay();
    static QQuickItem* deepest_at(QQuickItem* item, QPointF scene_pos);
    bool hold_frame();
    void release_frame();

    QPointer<QQuickWindow> _window;
    QElapsedTimer _frame_clock; // real time: frames are for the eye
    qint64 _next_frame_ns = 0;  // the earliest time of the next frame
    bool _framed_once = false;
    bool _frame_held = false;
    // Whether the frame last let through was drawn, and shown. A request can
    // come for a change that a frame drawn since has shown already; the
    // window then draws nothing to show, and the change that follows may
    // have that frame's place. Set where the window draws, which may be its
    // own thread and may still be drawing while the stage goes: the marks
    // are shared with the connections, not part of the stage.
    struct FrameMarks {
        std::atomic<bool> drawn{false};
        std::atomic<bool> shown{false};
    };
    std::shared_ptr<FrameMarks> _frame_marks = std::make_shared<FrameMarks>();
    QMetaObject::Connection _frame_drawn, _frame_shown;
    QTimer _frame_wait;
    mutable std::optional<DeviceFacts> _facts;
    int _frame_rate = 60;
    bool _keep_awake = false;
    bool _auto_orients = false;
    bool _activated_once = false;
    bool _in_background = false;
    bool _pressed = false;
    // The one touch point that makes clicks; the others are not followed.
    int _touch_id = -1;
    QList<QPointer<QQuickItem>> _key_holders;
    bool _size_report_queued = false;
    bool _last_wide = false;
    QSize _reported_size;
    std::function<void()> _exit_handler;
};

} // namespace platform
