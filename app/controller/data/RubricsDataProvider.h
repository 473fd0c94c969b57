#pragma once

#include "PlaceholderDataProvider.h"

namespace app {

// The rubric chooser reads the rubric catalogue itself; this provider names no field.
class RubricsDataProvider : public PlaceholderDataProvider {
private:
    using PlaceholderDataProvider::field_name;
};

} // namespace app
