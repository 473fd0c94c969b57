#pragma once

#include "entitylib/broadcast/OrbelBroadcastRubric.h"

#include "kit/defer/DeferredObject.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace app {

// The application's one list of broadcast rubrics, loaded once through the
// entity library and kept for the application's life; a failed load is
// forgotten, so the next init() tries again.
class OrbelRubrics {
public:
    using RubricPtr = entitylib::broadcast::OrbelBroadcastRubricPtr;

    // The running or finished load; a new request only when there is none.
    // Success value: entitylib::broadcast::OrbelBroadcastRubricListPtr; error
    // value: entitylib::OrbelErrorPtr. The pairs a caller attaches form one
    // pipeline behind the catalogue's own: a success callback must return
    // the value it got, or the callers behind it get nothing.
    static kit::DeferredPtr init();

    // 0 before a successful load.
    static int rubric_count();
    // The rubric at that position in the site's order; none outside 0..count-1.
    static RubricPtr rubric(int index);
    // The first rubric of exactly that name, else the default rubric (the
    // first of the catalogue), else none.
    static RubricPtr rubric_by_name(const QString& name);

    // Forgets the catalogue; a load still running no longer fills it.
    static void reset_for_tests();

private:
    struct State {
        kit::DeferredPtr deferred;
        std::optional<QList<RubricPtr>> rubrics;
    };
    static std::shared_ptr<State>& state();
};

} // namespace app
