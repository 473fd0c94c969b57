/*
 * Runs the Orbel_Kit type registration once per process, on the first call.
 */
#include "QmlTypes.h"

void qml_register_types_Orbel_Kit();

namespace kit {

void register_qml_types() {
    static const bool done = [] {
        qml_register_types_Orbel_Kit();
        return true;
    }();
    (void)done;
}

} // namespace kit
