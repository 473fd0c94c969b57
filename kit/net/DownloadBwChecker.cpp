/*
 * Times one download and reports its rate through a deferred result. run() cancels any older
 * measurement, puts a new checker into the global slot and starts its load and timeout;
 * completion, failure, timeout or cancellation then ends it. Each of these endings takes the
 * checker out of the slot first, cleans up, and resolves the result last, so callbacks find the
 * slot already free of it.
 */
#include "DownloadBwChecker.h"

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Timer.h"
#include "platform/net/HttpLoad.h"

#include <QRandomGenerator>
#include <QVariantMap>
#include <limits>

namespace kit {

namespace {
QString& file_url() {
    static QString url;
    return url;
}

qint64& expected_bytes() {
    static qint64 bytes = 0;
    return bytes;
}

// The measurement under way, if any.
std::unique_ptr<DownloadBwChecker>& current() {
    static std::unique_ptr<DownloadBwChecker> checker;
    return checker;
}

QVariant error_record(const QVariant& what) {
    return QVariantMap{{QStringLiteral("error"), what}};
}
} // namespace

void DownloadBwChecker::set_file_name(const QString& url) {
    file_url() = url;
}

const QString& DownloadBwChecker::file_name() {
    return file_url();
}

void DownloadBwChecker::set_file_bytes(qint64 bytes) {
    // Zero and negative sizes both become 0, which turns off the size check in on_complete().
    expected_bytes() = bytes > 0 ? bytes : 0;
}

qint64 DownloadBwChecker::file_bytes() {
    return expected_bytes();
}

DownloadBwChecker::DownloadBwChecker() : _result(std::make_shared<DeferredObject>()) {}

DownloadBwChecker::~DownloadBwChecker() {
    clean_up();
}

DeferredPtr DownloadBwChecker::run() {
    // A newer measurement wins: the older one's caller hears of it now.
    cancel();
    current().reset(new DownloadBwChecker());
    DownloadBwChecker* checker = current().get();
    DeferredPtr result = checker->_result;
    checker->start();
    return result;
}

void DownloadBwChecker::cancel() {
    // Emptying the slot before fail() keeps a cancel() made from the older caller's callbacks from
    // failing the same checker twice. The null value is what marks a cancellation, in the log and
    // in the error record; the checker is deleted when this scope ends.
    if (std::unique_ptr<DownloadBwChecker> older = std::move(current()))
        older->fail(QVariant());
}

void DownloadBwChecker::start() {
    platform::HttpRequest request;
    // A fresh query every time, so that nothing between us and the site answers from a cache.
    request.url = QUrl(file_name() + QLatin1Char('?') +
                       QString::number(QRandomGenerator::global()->generateDouble(), 'f', 16));
    // The body is of no use here: the rate and the size check need just the byte count.
    request.keep_body = false;
    _timer = std::make_unique<platform::Timer>(TIMEOUT, 1);
    connect(_timer.get(), &platform::Timer::tick, this, &DownloadBwChecker::on_timeout);
    _load = std::make_unique<platform::HttpLoad>();
    connect(_load.get(), &platform::HttpLoad::opened, this, &DownloadBwChecker::on_opened);
    connect(_load.get(), &platform::HttpLoad::complete, this, &DownloadBwChecker::on_complete);
    connect(_load.get(), &platform::HttpLoad::io_error, this, &DownloadBwChecker::on_failure);
    if (!_load->start(request)) {
        // run() still returns the deferred it took before start(), by now resolved with the error.
        // Deletion is put off because this method is still running on the object.
        std::unique_ptr<DownloadBwChecker> self = std::move(current());
        fail(QStringLiteral("the download of %1 cannot start").arg(file_name()));
        self.release()->deleteLater();
        return;
    }
    _timer->start();
}

void DownloadBwChecker::on_opened() {
    _opened_ms = platform::Clock::now_ms();
    // Bytes that came in before the clock started must not count towards the rate, so
    // on_complete() subtracts them.
    _offset_bytes = _load->received_bytes();
}

void DownloadBwChecker::on_complete() {
    const qint64 received = _load->received_bytes();
    // The whole count is compared, including the bytes that _offset_bytes leaves out of the rate.
    if (file_bytes() > 0 && received != file_bytes()) {
        std::unique_ptr<DownloadBwChecker> self = std::move(current());
        fail(
            QStringLiteral("the reply is not the test file: %1 bytes of %2").arg(received).arg(file_bytes()));
        self.release()->deleteLater(); // we are inside the load's signal
        return;
    }
    const qint64 now_ms = platform::Clock::now_ms();
    // Without an opened signal the start is taken as now, which makes the elapsed time 0.
    const qint64 opened_ms = _opened_ms < 0 ? now_ms : _opened_ms;
    const double bytes = double(received - _offset_bytes);
    const double elapsed_ms = double(now_ms - opened_ms);
    // Within one millisecond the rate has no bound; the rule clamps it.
    const double rate = elapsed_ms > 0 ? bytes * 1000.0 / elapsed_ms
                                       : (bytes > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    std::shared_ptr<DeferredObject> result = _result;
    // With the slot empty, a callback of resolve() may call run() for the next measurement without
    // cancelling this one.
    std::unique_ptr<DownloadBwChecker> self = std::move(current());
    clean_up();
    result->resolve(QVariantMap{{QStringLiteral("bandwidth"), rate}}, QVariant());
    self.release()->deleteLater();  // we are inside the load's signal
}

void DownloadBwChecker::on_failure(const QString& what) {
    std::unique_ptr<DownloadBwChecker> self = std::move(current());
    fail(what);
    self.release()->deleteLater();
}

void DownloadBwChecker::on_timeout() {
    std::unique_ptr<DownloadBwChecker> self = std::move(current());
    fail(QStringLiteral("no answer within %1 ms").arg(TIMEOUT));
    self.release()->deleteLater();
}

void DownloadBwChecker::fail(const QVariant& what) {
    platform::Diagnostics::write({QStringLiteral("handle_loader_error"), what.isNull() ? QStringLiteral("cancelled")
                                                                                        : what.toString()});
    std::shared_ptr<DeferredObject> result = _result;
    // Timer and load go before the callbacks run, so neither can end this measurement a second
    // time.
    clean_up();
    result->resolve(QVariant(), error_record(what));
}

// Can be repeated: both pointers are null after the first pass, so the destructor's call after a
// normal ending does nothing.
void DownloadBwChecker::clean_up() {
    if (_timer) {
        _timer->stop();
        _timer.reset();
    }
    if (_load) {
        // Disconnecting comes first so that no signal from close() gets back here. The load is
        // deleted later because its own signal may be what led to this call.
        _load->disconnect(this);
        _load->close();
        _load.release()->deleteLater();
    }
}

} // namespace kit
