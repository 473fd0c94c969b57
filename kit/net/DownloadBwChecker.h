#pragma once

#include "kit/defer/DeferredObject.h"

#include <QObject>
#include <QString>
#include <memory>

namespace platform {
class HttpLoad;
class Timer;
} // namespace platform

namespace kit {

// One measurement of the download rate: the test file fetched under a fresh
// query, timed from the opening of the response to its end. At most one runs
// in the whole application; a newer run() cancels the older one, whose caller
// gets its error at once.
//
// Results: success {"bandwidth": bytes per second (with a fraction)}; failure
// no value and {"error": what failed, null when cancelled}.
class DownloadBwChecker : public QObject {
    Q_OBJECT
public:
    static constexpr int TIMEOUT = 15000;  // ms a measurement may take

    // The test file's address, a setting of the deployment.
    static void set_file_name(const QString& url);
    static const QString& file_name();
    // The test file's size in bytes, a setting beside its address; 0 when not
    // known. A completed reply of any other size is not the file (an error
    // page, a cut-off body) and its rate measures nothing.
    static void set_file_bytes(qint64 bytes);
    static qint64 file_bytes();

    static DeferredPtr run();
    // Cancels the measurement under way, if any; its caller hears of it at once.
    static void cancel();

    ~DownloadBwChecker() override;

private:
    DownloadBwChecker();
    void start();
    void on_opened();
    void on_complete();
    void on_failure(const QString& what);
    void on_timeout();
    void fail(const QVariant& what);
    void clean_up();

    std::shared_ptr<DeferredObject> _result;
    std::unique_ptr<platform::HttpLoad> _load;
    std::unique_ptr<platform::Timer> _timer;
    qint64 _opened_ms = -1;
    qint64 _offset_bytes = 0;
};

} // namespace kit
