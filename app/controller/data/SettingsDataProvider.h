#pragma once

#include "PlaceholderDataProvider.h"

namespace app {

// The settings screen edits the broadcast information directly.
class SettingsDataProvider : public PlaceholderDataProvider {};

} // namespace app
