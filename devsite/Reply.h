#pragma once

#include <QByteArray>

namespace devsite {

// One HTTP answer of the site, before it is written.
struct Reply {
    int status = 200;
    QByteArray content_type = "application/json; charset=utf-8";
    QByteArray body;
    qint64 bytes_per_second = 0; // 0: all at once
    bool drop = false;           // break the connection off in the middle of the reply
};

} // namespace devsite
