#pragma once

#include "DeferCallback.h"
#include "DeferValue.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <deque>
#include <memory>

namespace kit {

class DeferredObject;
using DeferredPtr = std::shared_ptr<DeferredObject>;

// A one-shot asynchronous result. The pairs given to when() form a pipeline:
// what one callback returns feeds the next pair, an error object moves the
// pipeline to the error functions, and a returned deferred object takes over
// the pairs still queued. Callbacks run synchronously inside resolve(),
// when() or a hand-over, and nothing they throw escapes.
//
// A callback hands the pipeline over by returning to_variant(other); a
// subclass pointer must be converted to DeferredPtr first, or its shared
// pointer type must register a converter to DeferredPtr.
class DeferredObject : public std::enable_shared_from_this<DeferredObject> {
public:
    using Fn = DeferCallback::Fn;

    DeferredObject();
    virtual ~DeferredObject();
    DeferredObject(const DeferredObject&) = delete;
    DeferredObject& operator=(const DeferredObject&) = delete;

    // Appends a pair; once fired, runs it (and any pair still waiting) at
    // once with the stored values.
    void when(Fn success, Fn error = {});
    // Producers pass exactly one present value. Not guarded: a second call
    // replaces the stored values and runs whatever is queued.
    void resolve(const QVariant& success, const QVariant& error);

    bool fired() const { return _fired; }
    // The latest values of the pipeline, not necessarily those given to resolve().
    const QVariant& success_value() const { return _success; }
    const QVariant& error_value() const { return _error; }

    virtual QString toString() const;

    static QVariant to_variant(DeferredPtr deferred);
    // nullptr when the value holds no deferred object.
    static DeferredPtr from_variant(const QVariant& value);

private:
    void add_chain(std::deque<DeferCallback> callbacks);
    void run_resolution(QVariant success, QVariant error);
    QVariant call(const Fn& fn, QVariant value);
    void hand_over(const DeferredPtr& next);

    bool _fired = false;
    std::deque<DeferCallback> _callbacks;
    QVariant _success;
    QVariant _error;
    // Set while one of this object's callbacks runs: a when() or a hand-over
    // to this object from inside it only queues, and the running pass picks
    // the pairs up, so no pair runs twice or out of order.
    bool _in_callback = false;
};

} // namespace kit

Q_DECLARE_METATYPE(kit::DeferredPtr)
