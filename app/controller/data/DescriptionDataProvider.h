#pragma once

#include "PlaceholderDataProvider.h"

namespace app {

// The description editor edits the broadcast information directly.
class DescriptionDataProvider : public PlaceholderDataProvider {};

} // namespace app
