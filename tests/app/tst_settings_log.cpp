/*
 * Checks the log text and the start-up settings through static calls on Log and Settings.
 * Settings::init() takes a platform::Stage, works out the device kind from its facts and hands
 * server and key data to entitylib::api, where the tests read them back. Log::write() adds a
 * stamped line to one shared text that Log::text() returns. Because this state is static, init()
 * resets both classes before each test, and tests that touch the entity library or the log sink
 * reset those themselves.
 */
#include "Log.h"
#include "Settings.h"

#include "entitylib/api.h"
#include "platform/Diagnostics.h"
#include "platform/Stage.h"
#include "platform/VirtualClock.h"

#include <QCryptographicHash>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using app::Log;
using app::Settings;

class TestSettingsLog : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Log::clear_for_tests();
        Settings::reset_for_tests();
    }

    // Only the reset has run here, so these are the values other code sees until Settings::init()
    // gets a stage: Android, not a tablet.
    void test_device_facts_before_init() {
        QCOMPARE(Settings::is_android, true);
        QCOMPARE(Settings::is_tablet, false);
    }

    void test_tablet_rule_data() {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<int>("screen_w");
        QTest::addColumn<int>("screen_h");
        QTest::addColumn<bool>("android");
        QTest::addColumn<bool>("tablet");
        // The longer side decides and the limit is exclusive: 1001 is a tablet, 1000 is not, and
        // 600 x 1280 counts by its height. Without Android in the manufacturer text even 2560 x
        // 1440 is no tablet.
        QTest::newRow("android 1001 is a tablet") << "Android Linux" << 1001 << 600 << true << true;
        QTest::newRow("android tall side counts") << "Android Linux" << 600 << 1280 << true << true;
        QTest::newRow("android 1000 is a phone") << "Android Linux" << 1000 << 600 << true << false;
        QTest::newRow("desktop never a tablet") << "Linux debian" << 2560 << 1440 << false << false;
    }
    void test_tablet_rule() {
        QFETCH(QString, manufacturer);
        QFETCH(int, screen_w);
        QFETCH(int, screen_h);
        QFETCH(bool, android);
        QFETCH(bool, tablet);
        platform::DeviceFacts facts;
        facts.manufacturer = manufacturer;
        facts.full_screen_width = screen_w;
        facts.full_screen_height = screen_h;
        QQuickWindow window;
        platform::Stage stage(&window, facts);
        Settings::init(&stage);
        QCOMPARE(Settings::is_android, android);
        QCOMPARE(Settings::is_tablet, tablet);
    }

    void test_init_configures_the_entity_library() {
        // Clears what an earlier test left in the library, so the values compared below come from
        // Settings::init().
        entitylib::api::reset_for_tests();
        QQuickWindow window;
        platform::Stage stage(&window);
        Settings::init(&stage);
        QCOMPARE(entitylib::api::server(), Settings::server());
        QCOMPARE(entitylib::api::api_server(), Settings::server());
        QCOMPARE(entitylib::api::php_server(), Settings::server());
        QCOMPARE(entitylib::api::dev_id(), QStringLiteral("OrbelMobileBroadcast"));
        QCOMPARE(entitylib::api::dev_pass(), Settings::dev_pass());
        QCOMPARE(Settings::dev_pass().size(), 32);
    }

    void test_trust_key_follows_the_utc_day() {
        entitylib::api::init(QStringLiteral("h"), QStringLiteral("h"), QStringLiteral("OrbelMobileBroadcast"),
                             QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("h"));
        // One second before the year ends in UTC. The key is the MD5 of id, date and pass joined
        // without separators, so a date in local time could give another day and another key.
        platform::VirtualClock clock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC));
        const auto md5 = [](const QString& s) {
            return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
        };
        QCOMPARE(entitylib::api::trust_key(),
                 md5(QStringLiteral("OrbelMobileBroadcast2026-12-310123456789abcdef0123456789abcdef")));
        // 1000 ms lead to 2027-01-01 00:00:00, so the same inputs must now give a new key.
        clock.advance(1000);
        QCOMPARE(entitylib::api::trust_key(),
                 md5(QStringLiteral("OrbelMobileBroadcast2027-01-010123456789abcdef0123456789abcdef")));
        entitylib::api::reset_for_tests();
    }

    void test_deployment_file_is_checked() {
        QTemporaryDir dir;
        const auto write = [&](const QByteArray& body) {
            const QString path = dir.filePath(QStringLiteral("d.json"));
            QFile f(path);
            // The file closes when the lambda returns, which flushes it before load_deployment()
            // opens the path; Truncate drops what an earlier call wrote.
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(body);
            return path;
        };
        const QString before = Settings::server();
        // load_deployment() returns an error text, so an empty result means the file was taken.
        // Bad JSON, a five-character pass and a missing file are each refused.
        QVERIFY(!Settings::load_deployment(write("not json")).isEmpty());
        QVERIFY(!Settings::load_deployment(write(R"({"server":"x","dev_pass":"short"})")).isEmpty());
        QVERIFY(!Settings::load_deployment(dir.filePath(QStringLiteral("missing.json"))).isEmpty());
        QCOMPARE(Settings::server(), before);  // a refused file changes nothing
        QVERIFY(Settings::load_deployment(
                    write(R"({"server":"site.test","dev_pass":"ffffffffffffffffffffffffffffffff"})"))
                    .isEmpty());
        QCOMPARE(Settings::server(), QStringLiteral("site.test"));
        // Loads the built-in resource again, so site.test is not left as the server for later
        // tests.
        QVERIFY(Settings::load_deployment(QStringLiteral(":/app/deployment.json")).isEmpty());
    }

    void test_line_format_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("two-digit day") << QDateTime(QDate(2026, 12, 23), QTime(8, 4, 5), Qt::UTC)
                                       << QStringLiteral("Wed Dec 23 08:04:05 2026 UTC");
        QTest::newRow("one-digit day, no leading zero") << QDateTime(QDate(2027, 1, 3), QTime(23, 0, 9), Qt::UTC)
                                                        << QStringLiteral("Sun Jan 3 23:00:09 2027 UTC");
    }
    void test_line_format() {
        QFETCH(QDateTime, when);
        QFETCH(QString, stamp);
        platform::VirtualClock clock(when);
        Log::write(QStringLiteral("a"), 1);
        QCOMPARE(Log::text(), QLatin1Char('[') + stamp + QStringLiteral("]: a, 1\n"));
    }

    void test_values_in_text_form() {
        QObject object;
        Log::write(true, 2.5, &object, QVariant(), "x");
        QVERIFY(Log::text().endsWith(QStringLiteral("]: true, 2.5, [object QObject], null, x\n")));
    }

    void test_overflow_empties_the_log() {
        platform::VirtualClock clock(QDateTime(QDate(2026, 12, 23), QTime(8, 4, 5), Qt::UTC));
        // Every line has a 33-character frame: "[" stamp "]: " and "\n".
        const int frame = 33;
        // Two lines of exactly 5000 characters: 4967 letters plus the frame. The frame is 33 only
        // because the stamp for December 23 has 28 characters; a one-digit day would make it 32.
        Log::write(QString(5000 - frame, QLatin1Char('a')));
        Log::write(QString(5000 - frame, QLatin1Char('b')));
        QCOMPARE(Log::text().size(), Log::MAX_LEN);  // exactly the limit stays
        Log::write(QStringLiteral("c"));
        QCOMPARE(Log::text(), QString());  // past it, everything goes, the new line too
        Log::write(QStringLiteral("d"));
        QCOMPARE(Log::text(), QStringLiteral("[Wed Dec 23 08:04:05 2026 UTC]: d\n"));
    }

    void test_lower_layers_write_through_the_sink() {
        Log::install();
        platform::Diagnostics::write({QStringLiteral("from"), QStringLiteral("kit")});
        QVERIFY(Log::text().endsWith(QStringLiteral("]: from, kit\n")));
        // An empty sink detaches Log again, so diagnostics from later tests do not land in it.
        platform::Diagnostics::set_sink({});
    }
};

QTEST_MAIN(TestSettingsLog)
#include "tst_settings_log.moc"
