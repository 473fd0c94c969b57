/*
 * Chooses between the ALBUM and BOOK layouts by the stage's shape and notifies listeners when the
 * choice changes. A single instance, created on first use, holds the stage, the layout and the
 * sizes, and the static functions work on it. Until init() supplies a stage, check() does nothing.
 * After that, orientation changes, accelerometer readings over the threshold and calls to check()
 * lead to check_and_notify_rotation(), which updates layout and sizes before it dispatches
 * CHANGED.
 */
#include "LayoutManager.h"

#include "LayoutEvent.h"
#include "Layouts.h"

#include "platform/Accelerometer.h"
#include "platform/Stage.h"

namespace kit {

const QString& LayoutManager::DEF_LAYOUT = Layouts::ALBUM;

namespace {
std::unique_ptr<LayoutManager>& instance() {
    static std::unique_ptr<LayoutManager> ptr;
    return ptr;
}
} // namespace

LayoutManager::LayoutManager(Token) : _layout(DEF_LAYOUT) {}

LayoutManager::~LayoutManager() = default;

LayoutManager* LayoutManager::inst() {
    if (!instance())
        instance().reset(new LayoutManager(Token{}));
    return instance().get();
}

void LayoutManager::reset_for_tests() {
    instance().reset();
}

void LayoutManager::init(platform::Stage* stage) {
    LayoutManager* self = inst();
    self->_stage = stage;
    stage->add_event_listener(platform::Stage::ORIENTATION_CHANGE, self, &LayoutManager::on_orientation_change,
                              0, true);
    if (stage->device().has_accelerometer) {
        self->_accelerometer = std::make_unique<platform::Accelerometer>();
        self->_accelerometer->add_event_listener(platform::AccelerometerEvent::UPDATE, self,
                                                 &LayoutManager::on_acceleration);
    }
    // The size at start belongs to the layout the stage's shape shows, while the
    // current layout stays the default until the first check announces the real
    // one: a start in portrait does not leave a tall size as the landscape one.
    self->remember_sizes(stage->width() > stage->height() ? Layouts::ALBUM : Layouts::BOOK);
    // A start at 600x1000 reports these sizes at once, while layout() still gives ALBUM until the
    // first check switches to BOOK.
    self->_curr_width = stage->width();
    self->_curr_height = stage->height();
    stage->set_auto_orients(true);
}

void LayoutManager::check() {
    LayoutManager* self = inst();
    if (!self->_stage)
        return;
    self->check_and_notify_rotation();
}

QString LayoutManager::layout() {
    return inst()->_layout;
}

int LayoutManager::curr_width() {
    return inst()->_curr_width;
}

int LayoutManager::curr_height() {
    return inst()->_curr_height;
}

platform::Accelerometer* LayoutManager::accelerometer() {
    return inst()->_accelerometer.get();
}

void LayoutManager::on_orientation_change(platform::Event& event) {
    event.stop_immediate_propagation();
    check_and_notify_rotation();
}

void LayoutManager::on_acceleration(platform::AccelerometerEvent& event) {
    event.stop_immediate_propagation();
    // The reading only prompts a look at the stage; if its shape still gives the same layout,
    // nothing is dispatched.
    if (event.x() > ACCELERATION_THRESHOLD || event.y() > ACCELERATION_THRESHOLD)
        check_and_notify_rotation();
}

void LayoutManager::check_and_notify_rotation() {
    if (!_stage)
        return;
    // A square stage, such as 800x800, counts as BOOK.
    const QString next = _stage->width() > _stage->height() ? Layouts::ALBUM : Layouts::BOOK;
    if (next == _layout)
        return;
    // Layout and sizes are stored before the event goes out, since listeners read them back from
    // here; a check made inside a listener then finds no change and returns.
    _layout = next;
    init_sizes();
    LayoutEvent changed(LayoutEvent::CHANGED);
    dispatch_event(changed);
}

bool LayoutManager::is_android() const {
    return _stage && _stage->device().manufacturer.contains(QLatin1String("Android"));
}

void LayoutManager::remember_sizes(const QString& layout) {
    if (!is_android())
        return;
    int& w = layout == Layouts::ALBUM ? _album_width : _book_width;
    int& h = layout == Layouts::ALBUM ? _album_height : _book_height;
    // Zero means not yet known, so the first size seen for a layout wins: after 1280x720, a later
    // 1280x670 in ALBUM leaves 720 in place.
    if (w == 0)
        w = _stage->width();
    if (h == 0)
        h = _stage->height();
}

void LayoutManager::init_sizes() {
    if (!is_android()) {
        _curr_width = _stage->width();
        _curr_height = _stage->height();
        return;
    }
    // Must run before the reads below, or the first switch to a layout would report a size of 0.
    remember_sizes(_layout);
    _curr_width = _layout == Layouts::ALBUM ? _album_width : _book_width;
    _curr_height = _layout == Layouts::ALBUM ? _album_height : _book_height;
}

} // namespace kit
