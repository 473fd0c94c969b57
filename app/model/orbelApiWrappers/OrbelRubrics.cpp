/*
 * Keeps one shared catalogue of rubrics, filled by a deferred load. init() starts or joins that
 * load, its success callback stores the list, and the lookups read what is stored at that moment
 * without starting anything. Until then they answer 0 or null, so a caller that needs rubrics has
 * to wait on init().
 */
#include "OrbelRubrics.h"

#include "entitylib/api.h"
#include "entitylib/broadcast/OrbelBroadcastRubricList.h"

namespace app {

using entitylib::broadcast::OrbelBroadcastRubricListPtr;

std::shared_ptr<OrbelRubrics::State>& OrbelRubrics::state() {
    static std::shared_ptr<State> instance;
    if (!instance)
        instance = std::make_shared<State>();
    return instance;
}

kit::DeferredPtr OrbelRubrics::init() {
    const std::shared_ptr<State>& s = state();
    if (s->deferred)
        return s->deferred;
    const kit::DeferredPtr request = entitylib::api::broadcast().rubrics();
    // Stored before the callbacks are attached: if the load has already failed, the error callback
    // must find it here to clear it.
    s->deferred = request;
    // The callbacks reach the catalogue they were made for, not one set up after a reset.
    const std::weak_ptr<State> owner = s;
    request->when(
        [owner](const QVariant& value) {
            if (const std::shared_ptr<State> s = owner.lock()) {
                if (const auto list = value.value<OrbelBroadcastRubricListPtr>())
                    s->rubrics = list->list();
            }
            return value;
        },
        [owner, raw = request.get()](const QVariant& error) {
            const std::shared_ptr<State> s = owner.lock();
            // The raw pointer is only compared: a late failure clears its own load, not a newer
            // one.
            if (s && s->deferred.get() == raw)
                s->deferred.reset();
            return error;
        });
    // Not s->deferred: a load that cannot start has failed and been forgotten already.
    return request;
}

int OrbelRubrics::rubric_count() {
    const auto& rubrics = state()->rubrics;
    return rubrics ? static_cast<int>(rubrics->size()) : 0;
}

OrbelRubrics::RubricPtr OrbelRubrics::rubric(int index) {
    const auto& rubrics = state()->rubrics;
    if (!rubrics || index < 0 || index >= rubrics->size())
        return nullptr;
    return rubrics->at(index);
}

OrbelRubrics::RubricPtr OrbelRubrics::rubric_by_name(const QString& name) {
    if (const auto& rubrics = state()->rubrics) {
        for (const RubricPtr& r : *rubrics) {
            // Qt compares a null string equal to an empty one, so without the isNull() test an
            // empty name would match a rubric that has no name.
            if (r && !r->rubric_name().isNull() && r->rubric_name() == name)
                return r;
        }
    }
    // The broadcast's default rubric: the catalogue's first.
    return rubric(0);
}

void OrbelRubrics::reset_for_tests() {
    // With the State gone the callbacks' weak pointers expire, and the next state() call makes an
    // empty catalogue.
    state().reset();
}

} // namespace app
