/*
 * Checks the error and log panels that the shell's root lays over the screen: their scale and
 * place at several stage sizes, the text really drawn, and what the OK button does. A test builds
 * a Shell of a given size, opens a panel through show_error() or show_log(), and takes the view
 * from its controller. Positions are compared in scene coordinates, after scaling, and drawn text
 * is found by counting dark pixels in a grab of the window. The log is static, so init() empties
 * it before each test.
 */
#include "Log.h"
#include "controller/ErrorCtrl.h"
#include "controller/LogCtrl.h"
#include "view/ErrorView.h"
#include "view/LogView.h"

#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"

#include <QFont>
#include <QImage>
#include <QTest>

#include "Shell.h"

namespace {

// Maps the item's own rectangle through every scale above it: a panel 400 wide at scale 2 comes
// out 800 wide.
QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Pixels in the rectangle that are clearly darker than the panel behind them:
// the text was drawn there.
int dark_pixels(const QImage& image, const QRectF& rect) {
    int count = 0;
    // Cut to the image, so pixel() is never asked for a point outside it. A rectangle wholly
    // outside leaves nothing to loop over and counts 0.
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    // QRect's bottom() and right() are the last row and column inside it, hence <= in both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += qGray(image.pixel(x, y)) < 128;
    return count;
}

// ORBEL_GRAB_DIR=folder keeps the grabs for a person to look at.
void keep(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("ORBEL_GRAB_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Aims at the centre as it lies on the scene, so it hits at any scale. The click goes to the
// window, so an item covering the target would get it instead.
void click(QQuickWindow* window, const QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {}, scene_rect(item).center().toPoint());
}

} // namespace

// The whole panel on the screen and its text no smaller than 12 pixels.
void check_fits_and_reads(const app::LogView* view, QSize stage) {
    const QRectF rect = scene_rect(view);
    QVERIFY2(
        QRectF(QPointF(0, 0), QSizeF(stage)).contains(rect),
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())));
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(stage)).contains(scene_rect(view->ok_btn())));
    // The size on the screen is the font's size times the panel's scale: at 0.75 the font must be
    // at least 16 pixels to reach 12.
    const double text_px = view->txt_field()->property("font").value<QFont>().pixelSize() * view->scale();
    QVERIFY2(text_px >= 12, qPrintable(QString::number(text_px)));
}

class TestOverlays : public QObject {
    Q_OBJECT
private slots:
    void init() { app::Log::clear_for_tests(); }

    // The expected scale is the stage's width over the design's width for that orientation: 1920 /
    // 960 = 2 and 480 / 640 = 0.75. The height does not limit it, as 1080 / 640 would give only
    // about 1.69.
    void test_error_overlay_geometry_data() {
        QTest::addColumn<QSize>("stage");
        QTest::addColumn<double>("scale");
        QTest::newRow("landscape design 960") << QSize(960, 640) << 1.0;
        QTest::newRow("portrait design 640") << QSize(640, 960) << 1.0;
        QTest::newRow("large landscape") << QSize(1920, 1080) << 2.0;
        QTest::newRow("small portrait") << QSize(480, 800) << 0.75;
    }
    void test_error_overlay_geometry() {
        QFETCH(QSize, stage);
        QFETCH(double, scale);
        Shell shell(stage);
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        const QString message = QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже.");
        shell.root->show_error(message);
        auto* view = static_cast<app::ErrorView*>(shell.root->error_ctrl()->view());
        QCOMPARE(view->scale(), scale);
        const QRectF rect = scene_rect(view);
        // Sizes are compared after scaling, so this fails if the view reports a scale that its
        // place in the scene does not show.
        QCOMPARE(rect.size(), QSizeF(view->width() * scale, view->height() * scale));
        QCOMPARE(rect.center(), QPointF(stage.width() / 2.0, stage.height() / 2.0));

        // The message sits in the middle of the space above the button.
        QQuickItem* text = view->message_txt();
        QCOMPARE(text->property("text").toString(), message);
        QVERIFY(text->height() > 0);
        // Equal gaps above and below the text: with the button at 200 and a text 60 high, y would
        // be 70.
        QCOMPARE(text->y(), (view->ok_btn()->y() - text->height()) / 2);

        const QImage image = shell.window.grabWindow();
        keep(image, QStringLiteral("error_%1x%2").arg(stage.width()).arg(stage.height()));
        // A text item can have the right string and height and still paint nothing; the count in
        // the grab tells the two apart.
        QVERIFY(dark_pixels(image, scene_rect(text)) > 50);
        QVERIFY(rect.contains(scene_rect(view->ok_btn())));
    }

    void test_error_ok_keeps_the_view_for_the_next_error() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        // The start's check of the site (there is none here) fails in its own
        // time; its message must not land between the clicks below.
        QTRY_COMPARE(shell.shown_error(), QStringLiteral("Сервис временно недоступен. Попробуйте зайти позже."));
        // Takes the place of the start's message in the same panel.
        shell.root->show_error(QStringLiteral("Трансляция не существует."));
        auto* view = static_cast<app::ErrorView*>(shell.root->error_ctrl()->view());
        shell.root->set_ui_enabled(false);  // while a request runs OK does nothing
        click(&shell.window, view->ok_btn());
        // Still a child of the root, so the panel stayed open.
        QCOMPARE(view->parentItem(), shell.root.get());
        shell.root->set_ui_enabled(true);
        click(&shell.window, view->ok_btn());
        // OK takes the view off the root and hides it but does not delete it, so the pointer stays
        // good for the checks below.
        QVERIFY(!view->parentItem());
        QVERIFY(!view->isVisible());
        shell.root->show_error(QStringLiteral("Сессия уже открыта."));
        // The next error reuses the same view object.
        QCOMPARE(shell.root->error_ctrl()->view(), view);
        QVERIFY(view->isVisible());
    }

    void test_log_overlay_shows_the_log_at_opening() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        // Emptied again once the shell is up, so lines written during its start are not in the
        // text compared below.
        app::Log::clear_for_tests();
        app::Log::write(QStringLiteral("первая строка"));
        shell.root->show_log();
        app::LogView* view = shell.root->log_ctrl()->log_view();
        // Taken from the log itself, so the test assumes nothing about what a written line looks
        // like in it.
        const QString first = app::Log::text();
        QCOMPARE(view->text(), first);
        app::Log::write(QStringLiteral("вторая строка"));
        QCOMPARE(view->text(), first);  // lines written while it shows wait for the next opening
        const QImage image = shell.window.grabWindow();
        keep(image, QStringLiteral("log_960x640"));
        QVERIFY(dark_pixels(image, scene_rect(view->txt_field())) > 50);

        click(&shell.window, view->ok_btn());
        QVERIFY(!view->isVisible());
        QVERIFY(!view->parentItem());
        shell.root->show_log();
        // The view pointer from the first opening is used again: the same panel is refilled from
        // the log when it reopens.
        QCOMPARE(view->text(), app::Log::text());
        QVERIFY(view->text().contains(QStringLiteral("вторая строка")));
    }

    // Here the height counts too. At 1920x640 the width alone would give 2, but 640 / 640 holds
    // the scale at 1; at 480x800 the width is the tighter side and gives 0.75.
    void test_log_overlay_geometry_data() {
        QTest::addColumn<QSize>("stage");
        QTest::addColumn<double>("scale");
        QTest::newRow("landscape") << QSize(960, 640) << 1.0;
        // A tall panel against the 640 of the portrait design, not the landscape one shrunk.
        QTest::newRow("portrait") << QSize(640, 960) << 1.0;
        QTest::newRow("wide and low") << QSize(1920, 640) << 1.0;
        QTest::newRow("small portrait") << QSize(480, 800) << 0.75;
    }
    void test_log_overlay_geometry() {
        QFETCH(QSize, stage);
        QFETCH(double, scale);
        Shell shell(stage);
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        // Something must be in the log before it opens, since the panel takes its text at that
        // moment.
        app::Log::write(QStringLiteral("строка журнала"));
        shell.root->show_log();
        app::LogView* view = shell.root->log_ctrl()->log_view();
        QCOMPARE(view->scale(), scale);
        const QImage image = shell.window.grabWindow();
        keep(image, QStringLiteral("log_%1x%2").arg(stage.width()).arg(stage.height()));
        QVERIFY(dark_pixels(image, scene_rect(view->txt_field())) > 50);
        QVERIFY(view->text().contains(QStringLiteral("строка журнала")));
        QCOMPARE(scene_rect(view).center(), QPointF(stage.width() / 2.0, stage.height() / 2.0));
        QVERIFY(platform::Stage::is_topmost(shell.root.get(), view));
        // Opening the log must leave the UI enabled, because with it disabled an OK button does
        // nothing.
        QVERIFY(shell.root->ui_enabled());
        check_fits_and_reads(view, stage);
    }

    // Turned while it shows, and resized within one orientation, it is laid out again.
    void test_log_overlay_follows_the_window_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("landscape to portrait") << QSize(960, 640) << QSize(640, 960);
        QTest::newRow("portrait to landscape") << QSize(640, 960) << QSize(960, 640);
        QTest::newRow("narrower landscape") << QSize(1280, 800) << QSize(900, 700);
        QTest::newRow("shorter portrait") << QSize(720, 1280) << QSize(720, 900);
    }
    void test_log_overlay_follows_the_window() {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        Shell shell(from);
        shell.clock.advance(500);
        app::Log::write(QStringLiteral("строка журнала"));
        shell.root->show_log();
        app::LogView* view = shell.root->log_ctrl()->log_view();
        // The new size goes straight to the stage while the log is open, and show_log() is not
        // called again: the panel has to follow by itself.
        shell.stage.set_size(to.width(), to.height());
        // Turned from 960x640 to 640x960, the centre moves from 480,320 to 320,480.
        QCOMPARE(scene_rect(view).center(), QPointF(to.width() / 2.0, to.height() / 2.0));
        check_fits_and_reads(view, to);
    }
};

// Windows, fonts and grabs need the full GUI application.
QTEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
