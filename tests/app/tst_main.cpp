/*
 * Tests the application's root item: start-up, switching of screens, stacking of overlays, layout
 * and camera angle on a turn, the loading indicator and exit. Most cases build their own Shell,
 * which holds window, stage, clock and root together, and drive it with stage.set_size() and
 * clock.advance(), so that timers fire at exact virtual times. TestCtrl and TestView take the
 * place of a real screen: the controller writes its calls to a journal that several controllers
 * can share, which makes the order between them comparable, and the view records its resizes. The
 * log outlives a single case and is cleared before each one.
 */
#include "CameraAngle.h"
#include "IResizable.h"
#include "Log.h"
#include "Main.h"
#include "Settings.h"
#include "controller/ErrorCtrl.h"
#include "controller/LoginCtrl.h"
#include "dialogs/ConfirmDlg.h"
#include "model/BroadcastModel.h"

#include "kit/layout/LayoutEvent.h"
#include "kit/layout/LayoutManager.h"
#include "kit/layout/Layouts.h"
#include "kit/utils/ResReader.h"
#include "platform/Stage.h"
#include "platform/VirtualClock.h"

#include "Journal.h"
#include "Shell.h"

#include <QQuickWindow>
#include <QTest>

using app::Main;
using kit::Layouts;

namespace {

// A screen of the tests: a view that records how it was resized, and a
// controller that records its calls in a shared journal.
class TestView : public QQuickItem, public app::IResizable {
public:
    // Keeps the arguments as one string, such as "960x640 album", to be compared in a single
    // check. The counter tells one layout pass from two that end at the same size.
    void resize(double width, double height, const QString& layout) override {
        last_resize = QStringLiteral("%1x%2 %3").arg(width).arg(height).arg(layout);
        ++resizes;
    }
    QString last_resize;
    int resizes = 0;
};

class TestCtrl : public app::IController {
public:
    // The journal is not owned and must outlive the controller, so the tests declare it first.
    TestCtrl(QString name, QStringList* journal) : name(std::move(name)), journal(journal) {}
    void activate() override { journal->append(name + QStringLiteral(".activate")); }
    // Writes to the journal before throwing, so a failed leave can still be seen in the order of
    // calls.
    void deactivate() override {
        journal->append(name + QStringLiteral(".deactivate"));
        if (fail_deactivate)
            throw std::runtime_error("cannot leave");
    }
    // The interface wants a mutable item from a const method. The cast is valid because the
    // controllers here are not created const. The view is a member, so it goes when its controller
    // goes.
    QQuickItem* view() const override { return const_cast<TestView*>(&_view); }
    void handle_rotation() override { journal->append(name + QStringLiteral(".rotation")); }
    TestView* test_view() { return &_view; }

    QString name;
    QStringList* journal;
    bool fail_deactivate = false;

private:
    TestView _view;
};

} // namespace

class TestMain : public QObject {
    Q_OBJECT
private slots:
    // Several cases look at the end of the log, which could otherwise hold text from the case
    // before.
    void init() { app::Log::clear_for_tests(); }

    void test_stage_set_up() {
        Shell shell(QSize(960, 640));
        QCOMPARE(Main::inst(), shell.root.get());
        QCOMPARE(shell.stage.frame_rate(), 16);
        QVERIFY(shell.stage.keep_awake());
        QVERIFY(shell.stage.auto_orients());
        QVERIFY(shell.root->loader());
        QVERIFY(!shell.root->loader()->isVisible());
        QVERIFY(shell.root->error_ctrl());
        QVERIFY(shell.root->log_ctrl());
    }

    void test_put_on_stage_later() {
        platform::VirtualClock clock;
        QQuickWindow window;
        platform::Stage stage(&window, facts(QStringLiteral("Linux debian"), 1920, 1080));
        Main root;
        // Creating the root is not enough: inst() stays null until the item is given a place in
        // the window, and the stage is set up at that point too.
        QVERIFY(!Main::inst());
        root.setParentItem(window.contentItem());
        QCOMPARE(Main::inst(), &root);
        QCOMPARE(stage.frame_rate(), 16);
        // The layout manager keeps its state in statics, and this case has no Shell, so it resets
        // them by hand for the cases that follow.
        kit::LayoutManager::reset_for_tests();
    }

    void test_start_up_after_500_ms() {
        Shell shell(QSize(1920, 1280));
        QQuickItem* loader = shell.root->loader();
        // A turn before the timer only sends the angle and resizes the dialog.
        shell.stage.set_size(1280, 1920);
        QCOMPARE(kit::LayoutManager::layout(), Layouts::BOOK);
        QCOMPARE(app::BroadcastModel::angle(), 90);
        shell.stage.set_size(1920, 1280);
        // Tests both sides of the limit: at 499 ms there is no scale and no screen yet, and one
        // more millisecond brings both.
        shell.clock.advance(499);
        QCOMPARE(loader->scale(), 1.0);
        QVERIFY(!shell.root->current_controller());
        shell.clock.advance(1);
        QCOMPARE(loader->scale(), 2.0);  // min(1920/960, 1280/640)
        QCOMPARE(shell.root->current_controller(), shell.root->login_ctrl());
        QVERIFY(shell.root->login_ctrl()->view()->isVisible());
        // Centred by its scaled size. At scale 2, a loader 100 wide would stand at x = (1920 -
        // 200) / 2 = 860.
        QCOMPARE(loader->position(),
                 QPointF((1920 - loader->width() * 2) / 2, (1280 - loader->height() * 2) / 2));
    }

    void test_first_check_at_start_up_announces_portrait() {
        Shell shell(QSize(640, 960));
        // The window is already portrait, yet the layout stays ALBUM until the start-up timer
        // makes the first check.
        QCOMPARE(kit::LayoutManager::layout(), Layouts::ALBUM);
        shell.clock.advance(500);
        QCOMPARE(kit::LayoutManager::layout(), Layouts::BOOK);
        // The loader is measured against 960x640 in portrait too: min(640/960, 960/640) = 0.667.
        // The error overlay is different and divides by 640 when upright.
        QCOMPARE(shell.root->loader()->scale(), 640.0 / 960);
    }

    void test_activate_view_while_locked_is_dropped() {
        Shell shell(QSize(960, 640));
        QStringList journal;
        TestCtrl a(QStringLiteral("a"), &journal);
        shell.root->set_ui_enabled(false);
        QVERIFY(shell.root->loader()->isVisible());
        // The loader lies on the stage's root, above everything inside the application's root
        // item.
        QVERIFY(platform::Stage::is_topmost(shell.stage.root(), shell.root->loader()));
        shell.root->activate_view(&a);
        QVERIFY(journal.isEmpty());
        QVERIFY(!a.view()->parentItem());
        // Unlocking does not bring the dropped request back. The screen opens only because
        // activate_view() is called again below.
        shell.root->set_ui_enabled(true);
        QVERIFY(!shell.root->loader()->isVisible());
        // The hidden loader is also taken off the stage, so it cannot lie over anything.
        QVERIFY(!shell.root->loader()->parentItem());
        shell.root->activate_view(&a);
        QCOMPARE(journal, QStringList{QStringLiteral("a.activate")});
        QCOMPARE(shell.root->current_controller(), &a);
        QVERIFY(a.view()->isVisible());
        QCOMPARE(a.test_view()->last_resize, QStringLiteral("960x640 album"));
    }

    void test_switching_screens() {
        Shell shell(QSize(960, 640));
        QStringList journal;
        TestCtrl a(QStringLiteral("a"), &journal), b(QStringLiteral("b"), &journal);
        shell.root->activate_view(&a);
        a.fail_deactivate = true;  // the previous screen's failure must not stop the next one
        shell.root->activate_view(&b);
        // The exception thrown by "a" stays inside the switch: its deactivation is recorded and
        // "b" is activated after it.
        QCOMPARE(journal, (QStringList{QStringLiteral("a.activate"), QStringLiteral("a.deactivate"),
                                       QStringLiteral("b.activate")}));
        QCOMPARE(shell.root->current_controller(), &b);
        // The old view is hidden and detached even though its controller threw while leaving.
        QVERIFY(!a.view()->isVisible());
        QVERIFY(!a.view()->parentItem());
        QVERIFY(platform::Stage::is_topmost(shell.root.get(), b.view()));

        // The current screen again: re-added, resized and activated, not deactivated.
        journal.clear();
        shell.root->activate_view(&b);
        QCOMPARE(journal, QStringList{QStringLiteral("b.activate")});
    }

    void test_error_overlay_stays_on_top() {
        Shell shell(QSize(960, 640));
        QStringList journal;
        TestCtrl a(QStringLiteral("a"), &journal);
        shell.root->set_ui_enabled(false);
        shell.root->show_error(QStringLiteral("Первая ошибка"));
        QVERIFY(shell.root->ui_enabled());  // an error unlocks
        QVERIFY(!shell.root->loader()->isVisible());
        QQuickItem* overlay = shell.root->error_ctrl()->view();
        shell.root->show_error(QStringLiteral("Вторая ошибка"));
        QCOMPARE(shell.root->error_ctrl()->view(), overlay);  // one overlay, second message
        // The text item is looked up by name inside the overlay and read through its property, so
        // the test needs no access to its type.
        QCOMPARE(kit::ResReader::read(overlay, QStringLiteral("message_txt_res"), "QQuickText")
                     ->property("text")
                     .toString(),
                 QStringLiteral("Вторая ошибка"));
        // The comparison adds 0 or 1, so the sum is the number of times the root's child list
        // holds this overlay.
        int overlays = 0;
        for (QQuickItem* child : shell.root->childItems())
            overlays += child == overlay;
        QCOMPARE(overlays, 1);

        shell.root->activate_view(&a);  // opens beneath the overlay
        QVERIFY(platform::Stage::is_topmost(shell.root.get(), overlay));
        QCOMPARE(a.view()->parentItem(), shell.root.get());

        shell.stage.set_size(640, 960);  // and stays on top through a turn
        QVERIFY(platform::Stage::is_topmost(shell.root.get(), overlay));
        // A turn calls handle_rotation() and does not activate the screen a second time.
        QCOMPARE(journal, (QStringList{QStringLiteral("a.activate"), QStringLiteral("a.rotation")}));
        QCOMPARE(a.test_view()->last_resize, QStringLiteral("640x960 book"));
    }

    // A size change that keeps the orientation lays the screen and the overlays
    // out again for the new size, announces no layout change and sends no angle;
    // one across the square is laid out once, by the turn.
    void test_every_size_change_lays_out_again_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("turned");
        QTest::newRow("narrower landscape") << QSize(1280, 800) << QSize(1000, 700) << "album" << false;
        QTest::newRow("taller portrait") << QSize(640, 960) << QSize(600, 1200) << "book" << false;
        QTest::newRow("landscape to portrait") << QSize(960, 640) << QSize(640, 960) << "book" << true;
    }
    void test_every_size_change_lays_out_again() {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(QString, layout);
        QFETCH(bool, turned);
        Shell shell(from);
        // Gets the start-up timer out of the way first, so that its layout check and the login
        // screen cannot disturb the counts below.
        shell.clock.advance(500);
        QStringList journal;
        TestCtrl a(QStringLiteral("a"), &journal);
        shell.root->activate_view(&a);
        shell.root->show_error(QStringLiteral("Ошибка"));
        app::ConfirmDlgOptions options;
        options.message = QStringLiteral("Удалить?");
        app::ConfirmDlg::run(&shell.stage, options, nullptr, nullptr);
        Journal announced;
        kit::LayoutManager::add_event_listener(kit::LayoutEvent::CHANGED, &announced, &Journal::on_event);
        // Opening the screen has already written to the journal and resized the view. Both are
        // reset so that only the size change is counted.
        journal.clear();
        a.test_view()->resizes = 0;

        shell.stage.set_size(to.width(), to.height());
        QCOMPARE(a.test_view()->last_resize,
                 QStringLiteral("%1x%2 %3").arg(to.width()).arg(to.height()).arg(layout));
        // One pass is expected even when the layout turns: the turn and the size change must not
        // each lay the screen out.
        QCOMPARE(a.test_view()->resizes, 1);
        QCOMPARE(journal, turned ? QStringList{QStringLiteral("a.rotation")} : QStringList());
        QCOMPARE(announced.types.size(), turned ? 1 : 0);
        // The error overlay and the dialog are scaled, so their centres are compared in scene
        // coordinates, where scale and position are already applied.
        const QPointF centre(to.width() / 2.0, to.height() / 2.0);
        QQuickItem* error = shell.root->error_ctrl()->view();
        QCOMPARE(error->mapRectToScene(QRectF(0, 0, error->width(), error->height())).center(), centre);
        // The width is divided by 960 in landscape and by 640 in portrait: 1000x700 gives 1.042,
        // 600x1200 gives 0.9375 and 640x960 gives 1.
        QCOMPARE(error->scale(), to.width() / (to.width() > to.height() ? 960.0 : 640.0));
        app::ConfirmDlg* dlg = app::ConfirmDlg::instance();
        QCOMPARE(dlg->mapRectToScene(QRectF(0, 0, dlg->width(), dlg->height())).center(), centre);
        QQuickItem* loader = shell.root->loader();
        QCOMPARE(loader->position(), QPointF((to.width() - loader->width() * loader->scale()) / 2,
                                             (to.height() - loader->height() * loader->scale()) / 2));
    }

    // The window is shown before the first screen: its first frame has the
    // screen's colour, not white.
    void test_first_frame_has_the_screens_colour() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        // Taken before the clock moves, so the start-up timer has not fired and no screen is open
        // yet.
        const QColor first = shell.window.grabWindow().pixelColor(5, 5);
        shell.clock.advance(500);
        QVERIFY(shell.root->login_ctrl()->view()->isVisible());
        const QColor login = shell.window.grabWindow().pixelColor(5, 5);
        // The differences of the three channels are added up and must stay below 16: 5 in each
        // makes 15 and passes, while a white frame against a dark screen is far over.
        QVERIFY2(qAbs(first.red() - login.red()) + qAbs(first.green() - login.green()) +
                         qAbs(first.blue() - login.blue()) <
                     16,
                 qPrintable(first.name() + QStringLiteral(" against ") + login.name()));
        // The liveness check of the showing ends here, not in a later case.
        QTRY_VERIFY(shell.root->inet_live() || !shell.shown_error().isEmpty());
    }

    // The loading indicator moves in steps of the stage's 16 frames a second,
    // one turn in 1200 ms, and only while it shows.
    void test_loader_turns_at_the_stage_frame_rate() {
        Shell shell(QSize(960, 640));
        QQuickItem* spinner = shell.root->spinner();
        int steps = 0;
        QObject::connect(spinner, &QQuickItem::rotationChanged, [&] { ++steps; });
        shell.root->set_ui_enabled(false);
        shell.clock.advance(1000);
        // 1000 / 16 is 62.5, rounded to a step of 63 ms, and the integer division gives 15 whole
        // steps in a second.
        QCOMPARE(steps, 1000 / 63);  // 1000 / 16 rounded
        // The angle follows the time of the steps made, not the full second: 15 * 63 = 945 ms, and
        // 945 * 360 / 1200 = 283.5 degrees.
        QCOMPARE(spinner->rotation(), steps * 63 * 360.0 / 1200);
        shell.root->set_ui_enabled(true);
        // While the indicator is hidden, a whole second must pass without a step.
        steps = 0;
        shell.clock.advance(1000);
        QCOMPARE(steps, 0);
        shell.root->set_ui_enabled(false);
        shell.root->set_ui_enabled(false);  // one timer, whatever the writes
        // Exactly one step long. A second timer started by the repeated call would show up as a
        // second step.
        shell.clock.advance(63);
        QCOMPARE(steps, 1);
    }

    void test_log_overlay_lies_under_a_later_screen() {
        Shell shell(QSize(960, 640));
        QStringList journal;
        TestCtrl a(QStringLiteral("a"), &journal);
        shell.root->show_log();
        // Unlike the error overlay, the log is not lifted back to the top when a screen opens
        // after it.
        shell.root->activate_view(&a);
        QVERIFY(platform::Stage::is_topmost(shell.root.get(), a.view()));
    }

    void test_angle_table_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("android");
        QTest::addColumn<bool>("tablet");
        QTest::addColumn<int>("cam");
        QTest::addColumn<int>("angle");
        // In the album layout the angle is 0 for each of the 12 combinations, so the rows are
        // generated. The name is built from the values, as in "album desktop phone -1", which
        // keeps it unique.
        for (bool android : {false, true})
            for (bool tablet : {false, true})
                for (int cam : {-1, 0, 1}) {
                    const QByteArray row = QByteArray("album ") + (android ? "android " : "desktop ") +
                                           (tablet ? "tablet " : "phone ") + QByteArray::number(cam);
                    QTest::newRow(row.constData()) << Layouts::ALBUM << android << tablet << cam << 0;
                }
        // On a desktop the camera makes no difference in the book layout: all three rows expect
        // 90.
        QTest::newRow("book desktop cam 0") << Layouts::BOOK << false << false << 0 << 90;
        QTest::newRow("book desktop cam 1") << Layouts::BOOK << false << false << 1 << 90;
        QTest::newRow("book desktop no cam") << Layouts::BOOK << false << false << -1 << 90;
        // On an Android phone only camera 0 gives 90. Having no camera (-1) counts the same as
        // camera 1.
        QTest::newRow("book android phone cam 0") << Layouts::BOOK << true << false << 0 << 90;
        QTest::newRow("book android phone cam 1") << Layouts::BOOK << true << false << 1 << -90;
        QTest::newRow("book android phone no cam") << Layouts::BOOK << true << false << -1 << -90;
        // A tablet has the opposite signs to a phone for the same camera, and -1 again goes with
        // camera 1.
        QTest::newRow("book android tablet cam 0") << Layouts::BOOK << true << true << 0 << -90;
        QTest::newRow("book android tablet cam 1") << Layouts::BOOK << true << true << 1 << 90;
        QTest::newRow("book android tablet no cam") << Layouts::BOOK << true << true << -1 << 90;
    }
    void test_angle_table() {
        QFETCH(QString, layout);
        QFETCH(bool, android);
        QFETCH(bool, tablet);
        QFETCH(int, cam);
        QFETCH(int, angle);
        QCOMPARE(app::CameraAngle::of(layout, android, tablet, cam), angle);
    }

    // The expected angles are the book rows for camera 0 in the table above: 90 for a phone, -90
    // for a tablet and 90 for a desktop.
    void test_turning_sends_the_angle_data() {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("portrait_angle");
        // The local deployment's synthetic cameras stand in: camera 0 is taken.
        QTest::newRow("android phone") << QStringLiteral("Android Linux") << QSize(960, 540) << 90;
        QTest::newRow("android tablet") << QStringLiteral("Android Linux") << QSize(1280, 800) << -90;
        QTest::newRow("desktop") << QStringLiteral("Linux debian") << QSize(1920, 1080) << 90;
    }
    void test_turning_sends_the_angle() {
        QFETCH(QString, manufacturer);
        QFETCH(QSize, screen);
        QFETCH(int, portrait_angle);
        // The window has the same size in all rows. Only the reported manufacturer and screen
        // differ, and these decide between phone, tablet and desktop.
        Shell shell(QSize(960, 640), facts(manufacturer, screen.width(), screen.height()));
        shell.clock.advance(500);
        shell.stage.set_size(640, 960);
        QCOMPARE(app::BroadcastModel::angle(), portrait_angle);
        shell.stage.set_size(960, 640);
        QCOMPARE(app::BroadcastModel::angle(), 0);
        // Puts in a value that no rule yields. The angle is already 0 here, so without this the
        // next check would pass even if send_angle() did nothing.
        app::BroadcastModel::send_angle(45);
        shell.root->send_angle();  // the same rule when asked directly
        QCOMPARE(app::BroadcastModel::angle(), 0);
    }

    void test_exit_order() {
        Shell shell(QSize(960, 640));
        shell.clock.advance(500);  // the login screen shows
        platform::Event exiting(platform::Stage::EXITING);
        shell.stage.dispatch_event(exiting);
        QCOMPARE(shell.exits, 1);
        // The exit line has to be the last one in the log, so nothing may be logged after it on
        // the way out.
        QVERIFY(app::Log::text().endsWith(QStringLiteral("]: Main::exit()\n")));
        QVERIFY(!shell.root->login_ctrl());  // cleaned up and released before the platform is asked to end
        QVERIFY(!shell.root->current_controller());
        // Sends the same event again: the count stays at 1 because the root stopped listening
        // during the first exit.
        shell.stage.dispatch_event(exiting);  // no longer listened to
        QCOMPARE(shell.exits, 1);
        QVERIFY(shell.root->error_ctrl());  // the overlays are left alone
        QVERIFY(shell.root->log_ctrl());
    }

    void test_activation_is_logged() {
        Shell shell(QSize(960, 640));
        platform::Event activate(platform::Stage::ACTIVATE);
        shell.stage.dispatch_event(activate);
        // Only the end is compared, which leaves out whatever the line holds before "]: ".
        QVERIFY(app::Log::text().endsWith(QStringLiteral("]: [object Main], activate\n")));
    }

    void test_enter_key_clears_focus() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        // Showing checks the site's liveness; the error of an absent site would hold the keys.
        QTRY_VERIFY(shell.root->inet_live() || !shell.shown_error().isEmpty());
        // The view may be null when no error has been shown, hence the check before hiding it.
        if (QQuickItem* error = shell.root->error_ctrl()->view())
            error->setVisible(false);
        // The root becomes the parent and deletes the item, so the test does not.
        auto* field = new QQuickItem(shell.root.get());
        field->setFlag(QQuickItem::ItemIsFocusScope);
        field->forceActiveFocus();
        QCOMPARE(shell.stage.focus(), field);
        // Another key first: focus must survive it, which shows that the loss below is due to
        // Return and not to just any key release.
        QTest::keyRelease(&shell.window, Qt::Key_A);
        QCOMPARE(shell.stage.focus(), field);
        // Sends only the release, with no press before it, so the focus has to be cleared on
        // release.
        QTest::keyRelease(&shell.window, Qt::Key_Return);
        QVERIFY(shell.stage.focus() != field);
    }
};

// Supplies main() with the application object that the windows here need. The moc output follows
// because the class is defined in this .cpp file.
QTEST_MAIN(TestMain)
#include "tst_main.moc"
