/*
 * Builds a status info object from level and code, leaving the description out altogether when it
 * is empty.
 */
#include "NetStatusEvent.h"

namespace platform::rtmp {

Amf0Value NetStatusEvent::make_info(const QString& code, const QString& level, const QString& description) {
    Amf0Value info = Amf0Value::object();
    info.set("level", level);
    info.set("code", code);
    if (!description.isEmpty())
        info.set("description", description);
    return info;
}

} // namespace platform::rtmp
