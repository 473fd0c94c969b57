#pragma once

namespace app {

// Registers the item types of the drawings (the application's and the shared
// library's). The libraries are static, so nothing registers them by itself.
void register_qml_types();

} // namespace app
