#pragma once

#include "kit/utils/Scale.h"

namespace app {

// The application's views scale exactly as the shared library's do.
using Scale = kit::Scale;

} // namespace app
