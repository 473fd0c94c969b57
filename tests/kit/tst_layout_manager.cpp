/*
 * Checks how the layout manager picks between album and book from the stage's shape and tells its
 * subscribers. A test sizes a stage, hands it to init(), then turns it; the news reaches the
 * manager through the stage's own event, an accelerometer reading or a direct check(). The manager
 * updates its layout and size first and then sends CHANGED, which Subscriber counts. The manager's
 * state is static and shared by all tests, so it is reset around each one. Album is the starting
 * layout, so a wide stage brings no event.
 */
#include "kit/layout/LayoutEvent.h"
#include "kit/layout/LayoutManager.h"
#include "kit/layout/Layouts.h"
#include "platform/Accelerometer.h"
#include "platform/Stage.h"

#include <QQuickWindow>
#include <QTest>

using kit::LayoutEvent;
using kit::LayoutManager;
using kit::Layouts;

namespace {

// Reads the layout inside the callback rather than afterwards, which shows whether the manager had
// updated its state before sending the event.
class Subscriber : public QObject {
public:
    int changes = 0;
    QString seen_layout;
    // Takes the base event type, so the same handler can listen to the manager and to the stage.
    void on_changed(platform::Event&) {
        ++changes;
        seen_layout = LayoutManager::layout();
    }
};

// The screen is fixed at 1280 by 800; the tests vary the manufacturer, which decides how sizes are
// kept, and the presence of an accelerometer.
platform::DeviceFacts device(const QString& manufacturer, bool accelerometer = false) {
    platform::DeviceFacts facts;
    facts.manufacturer = manufacturer;
    facts.full_screen_width = 1280;
    facts.full_screen_height = 800;
    facts.has_accelerometer = accelerometer;
    return facts;
}

} // namespace

class TestLayoutManager : public QObject {
    Q_OBJECT
private slots:
    void init() { LayoutManager::reset_for_tests(); }
    // Runs after the test function has returned and its local stage is gone, so the reset has to
    // cope with a stage that no longer exists.
    void cleanup() { LayoutManager::reset_for_tests(); }

    // Subscribing and asking are allowed before init(): without a stage the layout is album and
    // the width 0.
    void test_check_before_init_does_nothing() {
        Subscriber s;
        LayoutManager::add_event_listener(LayoutEvent::CHANGED, &s, &Subscriber::on_changed);
        LayoutManager::check();
        QCOMPARE(s.changes, 0);
        QCOMPARE(LayoutManager::layout(), Layouts::ALBUM);
        QCOMPARE(LayoutManager::curr_width(), 0);
    }

    // The stage is album when subscribed to, so the expected count is 1 for a change to book and 0
    // otherwise.
    void test_shape_decides_the_layout_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("changes");
        QTest::newRow("wide stays album") << 960 << 640 << Layouts::ALBUM << 0;
        QTest::newRow("tall is book") << 640 << 960 << Layouts::BOOK << 1;
        // Album needs a width strictly greater than the height, so 700 by 700 falls to book.
        QTest::newRow("square is book") << 700 << 700 << Layouts::BOOK << 1;
        QTest::newRow("one pixel wider is album") << 701 << 700 << Layouts::ALBUM << 0;
    }
    void test_shape_decides_the_layout() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, layout);
        QFETCH(int, changes);
        QQuickWindow window;
        platform::Stage stage(&window, device(QStringLiteral("Linux debian")));
        stage.set_size(960, 640);
        LayoutManager::init(&stage);
        QVERIFY(stage.auto_orients());
        Subscriber s;
        LayoutManager::add_event_listener(LayoutEvent::CHANGED, &s, &Subscriber::on_changed);
        // The stage reports this turn by itself, so the check() after it usually finds the work
        // done; together they may send one event at most.
        stage.set_size(width, height);
        LayoutManager::check();
        QCOMPARE(LayoutManager::layout(), layout);
        QCOMPARE(s.changes, changes);
        // The field is filled by an event alone, so rows without a change have nothing to compare.
        if (changes)
            QCOMPARE(s.seen_layout, layout);  // subscribers read the new state
        LayoutManager::check();                // a second check in the same shape says nothing
        QCOMPARE(s.changes, changes);
    }

    void test_stage_turning_is_taken_and_stopped_there() {
        QQuickWindow window;
        platform::Stage stage(&window, device(QStringLiteral("Linux debian")));
        stage.set_size(960, 640);
        LayoutManager::init(&stage);
        Subscriber s, later_listener;
        LayoutManager::add_event_listener(LayoutEvent::CHANGED, &s, &Subscriber::on_changed);
        // Added after init(), so it stands behind the manager's own listener on the stage. Its
        // count of 0 shows that the manager stops the event there; code that wants to know about
        // turns should subscribe to the manager.
        stage.add_event_listener(platform::Stage::ORIENTATION_CHANGE, &later_listener, &Subscriber::on_changed);
        stage.set_size(640, 960);  // the stage reports its turn; the manager is its last receiver
        QCOMPARE(LayoutManager::layout(), Layouts::BOOK);
        QCOMPARE(s.changes, 1);
        QCOMPARE(later_listener.changes, 0);
        QCOMPARE(LayoutManager::curr_width(), 640);
        QCOMPARE(LayoutManager::curr_height(), 960);
    }

    // One of x or y above 0.1 is enough to cause a check. The comparison is strict and signed, so
    // 0.1 and -0.5 both fail. The z value is 0.98 in each row and plays no part, or the last two
    // rows would check as well.
    void test_accelerometer_readings_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("checks");
        QTest::newRow("y above threshold") << 0.05 << 0.2 << true;
        QTest::newRow("x above threshold") << 0.5 << 0.0 << true;
        QTest::newRow("negative readings do not count") << -0.5 << -0.5 << false;
        QTest::newRow("exactly the threshold does not count") << 0.1 << 0.1 << false;
    }
    void test_accelerometer_readings() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, checks);
        QQuickWindow window;
        platform::Stage stage(&window, device(QStringLiteral("Linux debian"), true));
        stage.set_size(960, 640);
        LayoutManager::init(&stage);
        QVERIFY(LayoutManager::accelerometer());
        Subscriber s;
        LayoutManager::add_event_listener(LayoutEvent::CHANGED, &s, &Subscriber::on_changed);
        // The stage turned without telling; only a reading can find out.
        stage.set_auto_orients(false);
        stage.set_size(640, 960);
        // Feeds the reading in directly, in place of a sensor. The stage is already 640 by 960
        // while the manager still holds album, so a reading that counts gives exactly one change.
        LayoutManager::accelerometer()->deliver(x, y, 0.98);
        QCOMPARE(s.changes, checks ? 1 : 0);
        LayoutManager::accelerometer()->deliver(x, y, 0.98);  // same orientation: no second event
        QCOMPARE(s.changes, checks ? 1 : 0);
    }

    void test_no_accelerometer_without_one() {
        QQuickWindow window;
        platform::Stage stage(&window, device(QStringLiteral("Linux debian"), false));
        LayoutManager::init(&stage);
        // The pointer is null on such a device, so callers must test it before use.
        QVERIFY(!LayoutManager::accelerometer());
    }

    // Both kinds follow the stage into book. They differ on the return to landscape: Android
    // restores the first landscape size, 1280 by 800, while the desktop takes the 1280 by 500 it
    // finds.
    void test_sizes_data() {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QSize>("album_after_keyboard");
        QTest::addColumn<QSize>("book");
        QTest::newRow("android keeps the first size") << QStringLiteral("Android Linux") << QSize(1280, 800)
                                                      << QSize(800, 1280);
        QTest::newRow("desktop follows the stage") << QStringLiteral("Linux debian") << QSize(1280, 500)
                                                   << QSize(800, 1280);
    }
    void test_sizes() {
        QFETCH(QString, manufacturer);
        QFETCH(QSize, album_after_keyboard);
        QFETCH(QSize, book);
        QQuickWindow window;
        platform::Stage stage(&window, device(manufacturer));
        stage.set_size(1280, 800);
        LayoutManager::init(&stage);
        // The size is already taken during init(), with no check() needed.
        QCOMPARE(QSize(LayoutManager::curr_width(), LayoutManager::curr_height()), QSize(1280, 800));

        stage.set_size(800, 1280);
        QCOMPARE(LayoutManager::layout(), Layouts::BOOK);
        QCOMPARE(QSize(LayoutManager::curr_width(), LayoutManager::curr_height()), book);

        // Back to landscape with a soft keyboard shrinking the stage.
        stage.set_size(1280, 500);
        QCOMPARE(LayoutManager::layout(), Layouts::ALBUM);
        QCOMPARE(QSize(LayoutManager::curr_width(), LayoutManager::curr_height()), album_after_keyboard);
    }

    void test_android_start_in_portrait_keeps_album_unseen() {
        QQuickWindow window;
        platform::Stage stage(&window, device(QStringLiteral("Android Linux")));
        // Set before init(), so the manager is not yet listening and gets no event for this shape.
        stage.set_size(800, 1280);
        LayoutManager::init(&stage);
        // Layout and stage disagree here on purpose: init() sends nothing, and the first check()
        // below reports the change to those who subscribed in between.
        QCOMPARE(LayoutManager::layout(), Layouts::ALBUM);  // until the first check
        Subscriber s;
        LayoutManager::add_event_listener(LayoutEvent::CHANGED, &s, &Subscriber::on_changed);
        LayoutManager::check();
        QCOMPARE(s.changes, 1);
        QCOMPARE(QSize(LayoutManager::curr_width(), LayoutManager::curr_height()), QSize(800, 1280));
        // The result is 760 high, not the 800 given by device(), so the kept size comes from the
        // stage and not from the screen facts.
        stage.set_size(1280, 760);  // the first landscape size is the one kept, not the portrait one
        QCOMPARE(QSize(LayoutManager::curr_width(), LayoutManager::curr_height()), QSize(1280, 760));
    }

    void test_subscription_is_weak() {
        QQuickWindow window;
        platform::Stage stage(&window, device(QStringLiteral("Linux debian")));
        stage.set_size(960, 640);
        LayoutManager::init(&stage);
        auto s = std::make_unique<Subscriber>();
        LayoutManager::add_event_listener(LayoutEvent::CHANGED, s.get(), &Subscriber::on_changed);
        // Destroyed without unsubscribing. The turn below sends CHANGED with the entry still made
        // for it, and a call through it would touch freed memory.
        s.reset();
        stage.set_size(640, 960);  // a destroyed subscriber is dropped, not called
        QCOMPARE(LayoutManager::layout(), Layouts::BOOK);
        // The text is that of an event which has not been dispatched.
        QCOMPARE(LayoutEvent(LayoutEvent::CHANGED).toString(),
                 QStringLiteral("[LayoutEvent type=\"changed\" bubbles=false cancelable=false eventPhase=2]"));
    }
};

QTEST_MAIN(TestLayoutManager)
#include "tst_layout_manager.moc"
