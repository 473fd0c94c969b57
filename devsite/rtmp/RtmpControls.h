#pragma once

#include "devsite/Reply.h"

#include <QString>

class QHttpServerRequest;

namespace devsite {

class Site;

// The /_dev/ controls of the RTMP side. The site answers them only after its
// own local-tool check has passed. A broadcast is its id or its owner's login.
//
//   POST /_dev/onliners?broadcast=B&count=N          the viewer count
//   POST /_dev/sync?broadcast=B&name=M[&value=V]     an objData member: V as JSON
//                                                    (1, "1", null), else as text;
//                                                    no value removes the member
//   POST /_dev/sync_remove?broadcast=B&slot=S        POST /_dev/sync_clear?broadcast=B
//   GET  /_dev/sync?broadcast=B                      the shared object's data
//   POST /_dev/say?broadcast=B&login=L[&nick=N]&text=T   a viewer's chat line
//   POST /_dev/drop_rtmp   POST /_dev/rtmp_stop   POST /_dev/rtmp_start
//   GET  /_dev/recordings  the folder and each file's broadcast, number, size and state;
//                          the files are <stream name>_<number>.flv there
//   GET  /_dev/rtmp_log
// Stream names are publish rights: no reply spells one.
class RtmpControls {
public:
    static bool knows(const QString& path);
    static Reply answer(const QHttpServerRequest& request, Site& site);
};

} // namespace devsite
