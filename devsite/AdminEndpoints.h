#pragma once

#include "Reply.h"

#include <QJsonObject>

class QHttpServerRequest;

namespace devsite {

class Site;

// The /_dev/ controls, for a person or an end-to-end test: the same faults,
// state and request log that the Site offers in process. Secrets never leave
// through them: the log they serve is masked.
//
//   POST /_dev/fail?command=C&code=N&message=M   POST /_dev/stall?command=C[&ms=N]
//   POST /_dev/release                           POST /_dev/raw?command=C[&size=N]  (body: the reply)
//   POST /_dev/drop?command=C                    POST /_dev/bandwidth?bytes_per_second=N
//   GET  /_dev/requests                          POST /_dev/clear_requests
//   GET  /_dev/broadcast?login=L                 POST /_dev/remove_broadcast?login=L
//   GET  /_dev/ignored
// Social tokens are not handed out here: that would be a login without a password.
class AdminEndpoints {
public:
    static constexpr qint64 MAX_RAW_BYTES = 64 * 1024 * 1024;

    static Reply answer(const QHttpServerRequest& request, Site& site);
    // A copy with every secret member, at any depth, replaced by "***".
    static QJsonObject masked(const QJsonObject& params);
};

} // namespace devsite
