/*
 * Holds the method names that request creators pass to their requests. For a JSON API call the
 * text goes unchanged into the envelope's "method" member, so a changed literal changes what the
 * server is asked to do. The constants are inline, so the header needs no source file to define
 * them.
 */
#pragma once

#include <QString>

namespace entitylib {

// The site API's method names.
class CmdStrings {
public:
    static inline const QString GET_SID = QStringLiteral("orbel.auth.get.sid");
    static inline const QString AUTH_USER = QStringLiteral("orbel.auth.auth.user");
    static inline const QString AUTH_SOCIAL_USER = QStringLiteral("orbel.auth.social.user");
    static inline const QString BROADCAST_CHANGE_DETAILES = QStringLiteral("orbel.broadcast.change.details");
    static inline const QString BROADCAST_CREATE = QStringLiteral("orbel.broadcast.create");
    static inline const QString BROADCAST_DELETE = QStringLiteral("orbel.broadcast.delete");
    // The constant and the text are spelled differently; the text is what the server sees.
    static inline const QString BROADCAST_GET_DETAILES = QStringLiteral("orbel.broadcast.get.details");
    // Handed to the list request, which does not send it.
    static inline const QString BROADCAST_LIST = QStringLiteral("orbel.broadcast.list");
    static inline const QString BROADCAST_LIST_BY_USER = QStringLiteral("orbel.broadcast.list.by.user");
    static inline const QString BROADCAST_RUBRIC_LIST = QStringLiteral("orbel.broadcast.rubric.list");
    static inline const QString VIDEO_GET_DETAILES = QStringLiteral("orbel.videos.get.details");
    static inline const QString VIDEO_LIST = QStringLiteral("orbel.videos.list");
};

} // namespace entitylib
