#include "DeferredObject.h"

#include "platform/Diagnostics.h"

namespace kit {

namespace {

bool holds(const QVariant& value, const DeferredObject* object) {
    return DeferredObject::from_variant(value).get() == object;
}

// Handing the pipeline over to its own object would feed it back into
// itself without end; the pipeline gets an error instead.
QVariant returned_itself() {
    return QVariant::fromValue(DeferError{
        QStringLiteral("Error"),
        QStringLiteral("a callback returned the deferred object it belongs to")});
}

} // namespace

DeferredObject::DeferredObject() = default;

DeferredObject::~DeferredObject() = default;

void DeferredObject::when(Fn success, Fn error) {
    _callbacks.emplace_back(std::move(success), std::move(error));
    if (_fired && !_in_callback)
        run_resolution(_success, _error);
}

void DeferredObject::resolve(const QVariant& success, const QVariant& error) {
    run_resolution(success, error);
}

void DeferredObject::add_chain(std::deque<DeferCallback> callbacks) {
    for (DeferCallback& callback : callbacks)
        _callbacks.push_back(std::move(callback));
    if (_fired && !_in_callback)
        run_resolution(_success, _error);
}

QString DeferredObject::toString() const {
    return QStringLiteral("[object DeferredObject]");
}

QVariant DeferredObject::to_variant(DeferredPtr deferred) {
    return QVariant::fromValue(std::move(deferred));
}

DeferredPtr DeferredObject::from_variant(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<DeferredPtr>())
        return value.value<DeferredPtr>();
    if (value.typeId() >= QMetaType::User
        && QMetaType::hasRegisteredConverterFunction(value.metaType(), QMetaType::fromType<DeferredPtr>()))
        return value.value<DeferredPtr>();
    return nullptr;
}

// The values are taken by copy: the caller may pass our own stored values,
// which this run overwrites.
void DeferredObject::run_resolution(QVariant success, QVariant error) {
    // A callback may release the last owner of this object; it has to live
    // until the run is over. Objects not owned by a shared pointer get no guard.
    const DeferredPtr keep_alive = weak_from_this().lock();

    // The stored values follow the pipeline step by step, so that a pair
    // appended from inside a hand-over sees the latest ones.
    _fired = true;
    _success = std::move(success);
    _error = std::move(error);
    if (_callbacks.empty())
        return;

    while (is_present(_success) && !_callbacks.empty()) {
        const DeferCallback pair = std::move(_callbacks.front());
        _callbacks.pop_front();
        if (pair.success())
            _success = call(pair.success(), _success);
        if (holds(_success, this))
            _success = returned_itself();
        if (is_error(_success)) {
            _error = std::move(_success);
            _success = QVariant();
            break;
        }
        if (const DeferredPtr next = from_variant(_success)) {
            hand_over(next);
            break;
        }
    }

    while (is_present(_error)) {
        if (_callbacks.empty()) {
            platform::Diagnostics::write(
                QStringList{toString(), QStringLiteral("unresolved error"), json_text(_error)});
            return;
        }
        const DeferCallback pair = std::move(_callbacks.front());
        _callbacks.pop_front();
        if (pair.error())
            _error = call(pair.error(), _error);
        if (holds(_error, this)) {
            _error = returned_itself();
            continue;
        }
        if (const DeferredPtr next = from_variant(_error)) {
            hand_over(next);
            return;
        }
    }
}

QVariant DeferredObject::call(const Fn& fn, QVariant value) {
    const bool outer = _in_callback;
    _in_callback = true;
    QVariant result;
    try {
        result = fn(value);
    } catch (...) {
        result = QVariant::fromValue(error_from_exception(std::current_exception()));
    }
    _in_callback = outer;
    return result;
}

void DeferredObject::hand_over(const DeferredPtr& next) {
    std::deque<DeferCallback> rest;
    rest.swap(_callbacks);
    next->add_chain(std::move(rest));
}

} // namespace kit
