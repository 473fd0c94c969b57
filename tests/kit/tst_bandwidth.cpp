/*
 * Measures download speed against a test site whose transfer rate and faults each test picks, then
 * checks the rate reported and the limit a rule derives from it. One site serves the whole suite:
 * its address and file size go into the checker's static settings at the start, and its request
 * log is cleared after each test, so request counts begin at zero. Some tests run on the real
 * clock. Others hold a VirtualClock and must advance time and turn the event loop themselves,
 * because sockets still need real event processing.
 */
#include "kit/net/BandwidthRule.h"
#include "kit/net/DownloadBwChecker.h"

#include "devsite/Config.h"
#include "devsite/Site.h"
#include "platform/Diagnostics.h"
#include "platform/VirtualClock.h"
#include "platform/media/SyntheticCamera.h"

#include <QTest>
#include <limits>
#include <QVariantMap>

using kit::BandwidthRule;
using kit::DownloadBwChecker;

namespace {

// What a deferred result resolved with.
struct Outcome {
    // Set on both paths, so a test can wait for the end first and check which way it went
    // afterwards.
    bool done = false;
    QVariant success;
    QVariant error;
    // The callbacks keep a pointer to this Outcome, so it has to stay in place until the run ends.
    // Returning an empty QVariant marks an error as handled, so the deferred result logs no
    // unresolved error.
    void watch(const kit::DeferredPtr& deferred) {
        deferred->when(
            [this](const QVariant& v) {
                done = true;
                success = v;
                return QVariant();
            },
            [this](const QVariant& e) {
                done = true;
                error = e;
                return QVariant();
            });
    }
};

} // namespace

class TestBandwidth : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        devsite::Config config = devsite::Config::for_tests();
        // Small enough to finish well within the 10 s wait: 65536 bytes take about 1.6 s at 40000
        // B/s and 0.7 s at 100000 B/s.
        config.bandwidth_file_bytes = 64 * 1024;
        _site = std::make_unique<devsite::Site>(config);
        QVERIFY(_site->start());
        DownloadBwChecker::set_file_name(QStringLiteral("http://%1%2").arg(_site->host(), devsite::Site::TEST_FILE_PATH));
        // The checker must expect the size the site serves, since a reply of another length counts
        // as a failure (see the "short" and "other" rows).
        DownloadBwChecker::set_file_bytes(config.bandwidth_file_bytes);
    }

    void test_measured_rate_data() {
        QTest::addColumn<qint64>("rate");
        QTest::newRow("40000 B/s") << qint64(40000);
        QTest::newRow("100000 B/s") << qint64(100000);
    }
    // On the real clock: what is measured is how long a real transfer takes, and
    // the site paces it on the same clock.
    void test_measured_rate() {
        QFETCH(qint64, rate);
        _site->set_bandwidth(rate);
        Outcome outcome;
        outcome.watch(DownloadBwChecker::run());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
        const double measured = outcome.success.toMap().value(QStringLiteral("bandwidth")).toDouble();
        // A failed run also sets done, but its success value is invalid and reads as 0, which
        // fails here. For 40000 B/s the accepted range is 34000 to 46000, both ends excluded.
        QVERIFY2(measured > rate * 0.85 && measured < rate * 1.15, qPrintable(QString::number(measured)));
        // Every measurement asks anew: the query differs each time.
        const auto requests = _site->requests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.last().path, devsite::Site::TEST_FILE_PATH);
    }

    void test_newer_run_cancels_the_older() {
        platform::VirtualClock clock;
        _site->set_bandwidth(64000);
        Outcome first, second;
        first.watch(DownloadBwChecker::run());
        second.watch(DownloadBwChecker::run());
        QVERIFY(first.done);  // at once, with an empty failure
        QVERIFY(!first.success.isValid());
        QVERIFY(first.error.toMap().contains(QStringLiteral("error")));
        // A superseded run carries the "error" key with a null value, while the real failures in
        // test_failures carry a non-null one. The key is checked first because a missing key would
        // read as null too.
        QVERIFY(first.error.toMap().value(QStringLiteral("error")).isNull());
        QVERIFY(run_until_done(clock, second));
        QVERIFY(second.success.toMap().value(QStringLiteral("bandwidth")).toDouble() > 0);
    }

    void test_failures_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no answer within 15000 ms") << "stall";
        QTest::newRow("server error") << "fail";
        QTest::newRow("cannot start") << "address";
        // A quick small answer would read as a slow link and hold the stream down for minutes.
        QTest::newRow("a reply shorter than the file") << "short";
        QTest::newRow("a reply that is not the file") << "other";
    }
    void test_failures() {
        QFETCH(QString, fault);
        platform::VirtualClock clock;
        _site->set_bandwidth(0);
        // The file name is static and shared by all tests, and the "address" row overwrites it, so
        // it is put back at the end.
        const QString saved = DownloadBwChecker::file_name();
        if (fault == QLatin1String("stall"))
            _site->stall_next(devsite::Site::TEST_FILE);
        if (fault == QLatin1String("fail"))
            _site->fail_next(devsite::Site::TEST_FILE, 500, QStringLiteral("broken"));
        if (fault == QLatin1String("address"))
            DownloadBwChecker::set_file_name(QStringLiteral("not an address"));
        if (fault == QLatin1String("short"))
            _site->answer_next_raw(devsite::Site::TEST_FILE, QByteArray(256, 'x'));
        // One byte more than the configured size, so the length alone gives the reply away.
        if (fault == QLatin1String("other"))
            _site->answer_next_raw(devsite::Site::TEST_FILE, QByteArray(64 * 1024 + 1, 'x'));
        Outcome outcome;
        outcome.watch(DownloadBwChecker::run());
        if (fault == QLatin1String("stall")) {
            // The request must have reached the site before virtual time moves. At 14999 ms the
            // run must still be open, and one more millisecond reaches the limit of 15000.
            QTRY_VERIFY(!_site->requests().isEmpty());
            clock.advance(14999);
            QCoreApplication::processEvents();
            QVERIFY(!outcome.done);
            clock.advance(1);
        }
        QTRY_VERIFY(outcome.done);
        QVERIFY(!outcome.success.isValid());
        QVERIFY(!outcome.error.toMap().value(QStringLiteral("error")).isNull());
        DownloadBwChecker::set_file_name(saved);
        _site->release_stalled();
    }

    void test_next_limit_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("next");
        QTest::newRow("above the upper bound") << 80000 << 200000.0 << 120000;
        QTest::newRow("below the lower bound") << 80000 << 3000.0 << 10000;
        QTest::newRow("within 5%: unchanged") << 80000 << 78000.0 << 80000;
        // The 5% is taken of the measured rate, not of the current limit: 5000 is 5% of 100000 and
        // keeps 95000, though it is 5.3% of 95000. A gap of 5001 is enough to change the limit.
        QTest::newRow("exactly 5% below the rate: unchanged") << 95000 << 100000.0 << 95000;
        QTest::newRow("exactly 5% above the rate: unchanged") << 105000 << 100000.0 << 105000;
        QTest::newRow("just beyond 5%: taken") << 94999 << 100000.0 << 100000;
        QTest::newRow("beyond 5%: taken") << 80000 << 70000.0 << 70000;
        QTest::newRow("fraction dropped") << 80000 << 60500.75 << 60500;
        // Infinity has no int value, so the upper bound has to apply before the rate is converted.
        QTest::newRow("unbounded rate") << 80000 << std::numeric_limits<double>::infinity() << 120000;
        QTest::newRow("fallback") << 80000 << 50000.0 << 50000;
    }
    void test_next_limit() {
        QFETCH(int, current);
        QFETCH(double, rate);
        QFETCH(int, next);
        QCOMPARE(BandwidthRule::next_limit(current, rate, 10000, 120000), next);
    }

    void test_rule_sets_the_camera_from_a_measurement() {
        platform::media::SyntheticCamera camera(0);
        // In order: starting limit, lower bound, upper bound, and the fallback used after a failed
        // measurement. Attaching a camera already applies the first, before start.
        BandwidthRule rule(80000, 10000, 120000, 50000);
        rule.attach(&camera);
        QCOMPARE(camera.limit_bytes_per_s(), 80000);
        QCOMPARE(camera.quality(), 95);
        _site->set_bandwidth(400000);  // well above the upper bound, on the real clock
        rule.start();
        QVERIFY(rule.running());
        QTRY_COMPARE_WITH_TIMEOUT(camera.limit_bytes_per_s(), 120000, 10000);
        QCOMPARE(camera.quality(), 95);
        rule.stop();
    }

    void test_rule_falls_back_and_keeps_measuring() {
        platform::VirtualClock clock;
        platform::media::SyntheticCamera camera(0);
        BandwidthRule rule(80000, 10000, 120000, 50000);
        rule.attach(&camera);
        _site->set_bandwidth(0);
        _site->stall_next(devsite::Site::TEST_FILE);
        rule.start();
        QTRY_COMPARE(_site->requests().size(), 1);
        clock.advance(DownloadBwChecker::TIMEOUT);
        QCOMPARE(camera.limit_bytes_per_s(), 50000);  // a failed measurement: the fallback
        _site->release_stalled();
        // Stalling the second request in advance keeps that measurement open across the stop
        // below.
        _site->stall_next(devsite::Site::TEST_FILE);
        // TIMEOUT has already passed, so this brings the time since start to exactly CHECK_DELAY:
        // the period counts from the start, not from the end of the failed measurement.
        clock.advance(BandwidthRule::CHECK_DELAY - DownloadBwChecker::TIMEOUT);
        QTRY_COMPARE(_site->requests().size(), 2);  // the periodic measurement
        rule.stop();
        QVERIFY(!rule.running());
        // The measurement under way ends after the stop, far from the fallback
        // (unpaced, within one virtual millisecond): its rate still applies.
        _site->release_stalled();
        QTRY_COMPARE(camera.limit_bytes_per_s(), 120000);
        QCOMPARE(camera.quality(), 95);
        // A whole further period without a third request shows that stop ended the periodic
        // measuring.
        clock.advance(BandwidthRule::CHECK_DELAY);
        QCoreApplication::processEvents();
        QCOMPARE(_site->requests().size(), 2);
    }

    void test_rule_without_a_camera_measures_nothing() {
        QStringList lines;
        platform::Diagnostics::set_sink([&](const QStringList& values) { lines.append(values.join(QStringLiteral(", "))); });
        BandwidthRule rule;
        rule.start();
        // The sink refers to the local list, so it is removed before any check can leave the
        // function.
        platform::Diagnostics::set_sink({});
        QCOMPARE(lines, QStringList{QStringLiteral("handle_check, bw = 60000")});
        QCoreApplication::processEvents();
        QVERIFY(_site->requests().isEmpty());
    }

    // Qt runs this after each data row too, which the stall row needs when it waits for its first
    // request.
    void cleanup() { _site->clear_requests(); }

private:
    // Lets the paced download run on virtual time until the measurement ends.
    bool run_until_done(platform::VirtualClock& clock, const Outcome& outcome) {
        // Each step lets the bytes the site sent in it reach the client before
        // time moves on, so the client's clock reads what the site paced.
        for (int i = 0; i < 2000 && !outcome.done; ++i) {
            // At most 2000 steps of 10 ms, or 20 s of virtual time. The 65536 bytes at 64000 B/s
            // need about 1.02 s, some 103 steps.
            clock.advance(10);
            for (int k = 0; k < 8; ++k)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        }
        return outcome.done;
    }

    // Bandwidth set by one test stays for the next, so each test that downloads sets its own
    // first.
    std::unique_ptr<devsite::Site> _site;
};

QTEST_GUILESS_MAIN(TestBandwidth)
#include "tst_bandwidth.moc"
