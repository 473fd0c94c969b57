/*
 * Registers the shared library's item types, then the application's, once per process however
 * often it is called.
 */
#include "QmlTypes.h"

#include "kit/QmlTypes.h"

void qml_register_types_Orbel();

namespace app {

void register_qml_types() {
    static const bool done = [] {
        kit::register_qml_types();
        qml_register_types_Orbel();
        return true;
    }();
    (void)done;
}

} // namespace app
