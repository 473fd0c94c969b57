#pragma once

#include <QByteArray>
#include <QUrl>

namespace platform {

// One HTTP request as the upper layers describe it.
struct HttpRequest {
    static constexpr qint64 DEFAULT_MAX_REPLY_BYTES = 1024 * 1024;

    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    // The default content type of the platform's HTTP client, also for bodies
    // that are not form fields.
    QByteArray content_type = "application/x-www-form-urlencoded";
    // A reply larger than this is an I/O error: no reply of the site comes near it.
    qint64 max_reply_bytes = DEFAULT_MAX_REPLY_BYTES;
    // False for a download that is only timed: its bytes are counted, not kept,
    // and max_reply_bytes does not apply.
    bool keep_body = true;
    // False to get a redirect itself rather than the page it leads to.
    bool follow_redirects = true;
};

} // namespace platform
