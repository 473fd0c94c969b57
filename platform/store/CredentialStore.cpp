/*
 * Turns the keychain library's asynchronous jobs into blocking calls. The public methods each pass
 * a job-making lambda to on_thread, which posts it to one shared thread and blocks on a future.
 * There run_job starts the job and spins a local event loop until it finishes or the timeout
 * passes. The Outcome travels back through the promise and becomes the return value and the
 * optional error text.
 */
#include "CredentialStore.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <future>
#include <qt6keychain/keychain.h>

namespace platform {

namespace {

struct Outcome {
    bool ok = false;
    QString data;
    QString error;
};

// Runs one job on the store's thread and waits there for its end.
Outcome run_job(QKeychain::Job* job, int timeout_ms) {
    Outcome outcome;
    QEventLoop loop;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    // Armed before the job starts, so that a backend that never answers still ends the loop after
    // timeout_ms.
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    // The unique_ptr in on_thread owns the job, and its error and text are read after it finishes,
    // so it must not delete itself.
    job->setAutoDelete(false);
    job->start();
    // The job may finish inside start(). A quit() before exec() has no effect, so entering the
    // loop then would wait out the whole timeout.
    if (!done)
        loop.exec();
    if (!done) {
        outcome.error = QStringLiteral("the credential store did not answer");
    } else if (job->error() != QKeychain::NoError) {
        outcome.error = QStringLiteral("%1 (%2)").arg(job->errorString()).arg(int(job->error()));
    } else {
        outcome.ok = true;
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
            outcome.data = read->textData();
    }
    return outcome;
}

template <class Make> Outcome on_thread(QThread* thread, Make make, int timeout_ms) {
    std::promise<Outcome> promise;
    std::future<Outcome> future = promise.get_future();
    QObject context;
    context.moveToThread(thread);
    QMetaObject::invokeMethod(&context, [&] {
        // make runs here, not in the caller, so that the job belongs to the thread that runs it.
        std::unique_ptr<QKeychain::Job> job(make());
        promise.set_value(run_job(job.get(), timeout_ms));
    });
    return future.get();
}

// One thread for every store of the process: the backend binds itself to
// the thread it is first used on and answers there.
class StoreThread {
public:
    StoreThread() {
        _thread.setObjectName(QStringLiteral("credential-store"));
        _thread.start();
    }
    ~StoreThread() {
        // A QThread must not be destroyed while it runs: quit() ends its event loop and wait()
        // blocks until it has stopped.
        _thread.quit();
        _thread.wait();
    }
    QThread* get() { return &_thread; }

private:
    QThread _thread;
};

QThread* store_thread() {
    static StoreThread thread;
    return thread.get();
}

} // namespace

CredentialStore::CredentialStore(const QString& service) : _service(service) {}

CredentialStore::~CredentialStore() = default;

std::optional<QString> CredentialStore::read(const QString& key, QString* error) {
    const QString service = _service;
    const Outcome outcome = on_thread(
        store_thread(),
        [&] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(key);
            return job;
        },
        TIMEOUT_MS);
    if (!outcome.ok) {
        if (error)
            *error = outcome.error;
        return std::nullopt;
    }
    return outcome.data;
}

bool CredentialStore::write(const QString& key, const QString& value, QString* error) {
    const QString service = _service;
    const Outcome outcome = on_thread(
        store_thread(),
        [&] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(key);
            job->setTextData(value);
            return job;
        },
        TIMEOUT_MS);
    if (!outcome.ok && error)
        *error = outcome.error;
    return outcome.ok;
}

bool CredentialStore::remove(const QString& key, QString* error) {
    const QString service = _service;
    const Outcome outcome = on_thread(
        store_thread(),
        [&] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(key);
            return job;
        },
        TIMEOUT_MS);
    if (!outcome.ok && error)
        *error = outcome.error;
    return outcome.ok;
}

} // namespace platform
