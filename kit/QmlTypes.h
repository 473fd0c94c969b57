#pragma once

namespace kit {

// Registers the shared library's item types (Orbel.Kit) with the QML engine.
void register_qml_types();

} // namespace kit
