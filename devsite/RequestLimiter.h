#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace devsite {

// Follows the bytes of one HTTP/1.1 connection, request after request, and
// says as soon as a request outgrows what the site accepts, so that it is
// refused before its body is held in memory. Only bodies with a
// Content-Length are taken; the site's clients never send chunked bodies.
class RequestLimiter {
public:
    static constexpr qsizetype MAX_HEAD_BYTES = 16 * 1024;
    static constexpr qint64 MAX_BODY_BYTES = 64 * 1024;

    enum class Verdict { Pass, HeadTooLarge, BodyTooLarge, LengthRequired, BadRequest };

    explicit RequestLimiter(qint64 max_body_bytes = MAX_BODY_BYTES,
                            qsizetype max_head_bytes = MAX_HEAD_BYTES);

    // Takes the next bytes of the connection. Once it has refused, it stays refused.
    Verdict feed(QByteArrayView bytes);
    Verdict verdict() const { return _verdict; }

    static int http_status(Verdict verdict);

private:
    enum class State { Head, Body, Passthrough };

    bool end_of_line();
    bool take_header(const QByteArray& line);

    qint64 _max_body_bytes;
    qsizetype _max_head_bytes;
    Verdict _verdict = Verdict::Pass;
    State _state = State::Head;
    QByteArray _line;
    qsizetype _head_bytes = 0;
    bool _seen_request_line = false;
    qint64 _content_length = -1;
    qint64 _body_left = 0;
    bool _upgrade = false;
};

} // namespace devsite
