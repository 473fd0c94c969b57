#pragma once

#include "PlaceholderDataProvider.h"

namespace app {

// The sharing screens keep their state in the social network clients.
class SharingDataProvider : public PlaceholderDataProvider {};

} // namespace app
