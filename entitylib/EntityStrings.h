/*
 * Holds the kind names that records pass to the OrbelEntity constructor. The name also appears in
 * the exceptions a record throws: one named "sid" reports a missing result as
 * "OrbelEntity[sid]::parse_result() empty result". Some names begin with another whole name, as
 * "broadcast.light" does with "broadcast", so compare them in full.
 */
#pragma once

#include <QString>

namespace entitylib {

// The kind names of the records; each is the name() of one record class.
class EntityStrings {
public:
    static inline const QString ORBEL_SID = QStringLiteral("sid");
    static inline const QString ORBEL_USER = QStringLiteral("user");
    static inline const QString ORBEL_BROADCAST = QStringLiteral("broadcast");
    static inline const QString ORBEL_BROADCAST_LIGHT = QStringLiteral("broadcast.light");
    static inline const QString ORBEL_BROADCAST_RUBRIC = QStringLiteral("broadcast.rubric");
    static inline const QString ORBEL_BROADCAST_RUBRIC_LIGHT = QStringLiteral("broadcast.rubric.light");
    static inline const QString ORBEL_FRAME_ACTIVE = QStringLiteral("frame.active");
    static inline const QString ORBEL_BROADCAST_LIST = QStringLiteral("broadcast.list");
    static inline const QString ORBEL_BROADCAST_RUBRIC_LIST = QStringLiteral("broadcast.rubric.list");
    static inline const QString ORBEL_BROADCAST_VIEW_URL = QStringLiteral("broadcast.view.url");
};

} // namespace entitylib
