/*
 * Walks a connection's bytes as a state machine: feed() gathers head lines, end_of_line() judges
 * each, and take_header() picks out the headers that decide the body's length. A finished head
 * leads to Body, whose bytes are counted and not stored, and then back to Head for the next
 * request. All progress lives in the members, so a request may be split between calls at any byte.
 */
#include "RequestLimiter.h"

#include <QList>

namespace devsite {

RequestLimiter::RequestLimiter(qint64 max_body_bytes, qsizetype max_head_bytes)
    : _max_body_bytes(max_body_bytes), _max_head_bytes(max_head_bytes) {}

int RequestLimiter::http_status(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return 200;
    case Verdict::HeadTooLarge:
        return 431;
    case Verdict::BodyTooLarge:
        return 413;
    case Verdict::LengthRequired:
        return 411;
    case Verdict::BadRequest:
        break;
    }
    return 400;
}

RequestLimiter::Verdict RequestLimiter::feed(QByteArrayView bytes) {
    qsizetype i = 0;
    while (i < bytes.size() && _verdict == Verdict::Pass) {
        if (_state == State::Passthrough)
            return _verdict;
        if (_state == State::Body) {
            // With 100 body bytes left and 30 at hand, 70 stay due for the next call. Bytes beyond
            // the body are read as the next head.
            const qint64 take = qMin<qint64>(_body_left, bytes.size() - i);
            _body_left -= take;
            i += qsizetype(take);
            if (_body_left == 0)
                _state = State::Head;
            continue;
        }
        const char c = bytes[i++];
        // Counted before the byte is stored, line ends included, so _line cannot outgrow the head
        // limit. A head of exactly the limit still passes.
        if (++_head_bytes > _max_head_bytes) {
            _verdict = Verdict::HeadTooLarge;
            break;
        }
        if (c != '\n') {
            _line.append(c);
            continue;
        }
        if (_line.endsWith('\r'))
            _line.chop(1);
        if (!end_of_line())
            break;
        _line.clear();
    }
    return _verdict;
}

// One line of a request head ended; false when the request is refused.
bool RequestLimiter::end_of_line() {
    if (!_seen_request_line) {
        if (_line.isEmpty()) {
            _head_bytes = 0; // blank lines between requests are tolerated
            return true;
        }
        _seen_request_line = true;
        return true;
    }
    if (!_line.isEmpty())
        return take_header(_line);

    // The head is complete.
    const qint64 length = qMax<qint64>(_content_length, 0);
    if (length > _max_body_bytes) {
        _verdict = Verdict::BodyTooLarge;
        return false;
    }
    // Cleared for the next request: a length left over from this one would clash with the next
    // Content-Length in take_header().
    _seen_request_line = false;
    _head_bytes = 0;
    _content_length = -1;
    if (_upgrade) {
        // Whatever follows a protocol switch is not HTTP any more.
        _state = State::Passthrough;
        return true;
    }
    _body_left = length;
    _state = _body_left > 0 ? State::Body : State::Head;
    return true;
}

bool RequestLimiter::take_header(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        _verdict = Verdict::BadRequest;
        return false;
    }
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "transfer-encoding") {
        _verdict = Verdict::LengthRequired;
        return false;
    }
    if (name == "upgrade") {
        _upgrade = true;
        return true;
    }
    if (name != "content-length")
        return true;
    // Digits alone, so a sign is refused too. Eighteen of them always fit a qint64, so the
    // conversion cannot overflow.
    bool ok = value.size() <= 18 && !value.isEmpty();
    for (const char ch : value)
        ok = ok && ch >= '0' && ch <= '9';
    const qint64 length = ok ? value.toLongLong(&ok) : -1;
    // A repeated Content-Length is accepted when it gives the same number; 5 and then 6 is
    // refused, since the body's end would be ambiguous.
    if (!ok || (_content_length >= 0 && _content_length != length)) {
        _verdict = Verdict::BadRequest;
        return false;
    }
    _content_length = length;
    return true;
}

} // namespace devsite
