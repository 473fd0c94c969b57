/*
 * Clones a layout event by building a new one with the same type.
 */
#include "LayoutEvent.h"

namespace kit {

std::unique_ptr<platform::Event> LayoutEvent::clone() const {
    return std::make_unique<LayoutEvent>(type());
}

} // namespace kit
