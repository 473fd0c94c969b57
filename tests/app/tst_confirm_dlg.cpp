/*
 * Shows the application's one confirmation dialog on real windows, clicks or taps at chosen
 * points, and checks which callback ran, what the click reached behind it and where its parts lie.
 * A Scene supplies the window, the stage and a button beneath the dialog; ConfirmDlg::run() opens
 * or refills the dialog, and ConfirmDlg::instance() gives access to it until a click closes it.
 * That instance is shared between cases, so each has to close what it opened, and cleanup() checks
 * this after running the pending deletions. Other cases measure the labelled button by itself and
 * read pixels from a grab of the window.
 */
#include "Log.h"
#include "QmlTypes.h"
#include "dialogs/ConfirmDlg.h"
#include "dialogs/DlgAlign.h"
#include "utils/uis/LabledBtn.h"

#include "kit/uis/Button.h"
#include "platform/Fonts.h"
#include "platform/Stage.h"
#include "platform/StageEvents.h"
#include "platform/VirtualClock.h"

#include <QImage>
#include <QPointer>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTest>
#include <memory>

using app::ConfirmDlg;
using app::ConfirmDlgOptions;
using app::DlgAlign;
using app::LabledBtn;
using platform::MouseEvent;
using platform::Stage;

namespace {

// The window's own background. Pixels outside the dialog must still have it, and the dialog's
// background must differ from it for the drawing test to mean anything.
const QColor CLEAR_COLOUR(0x20, 0x20, 0x20);

QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Gives the rectangle in the ancestor's coordinates, before the ancestor's own scale is applied.
// On a dialog drawn at scale 2 a button 110 wide therefore still measures 110.
QRectF rect_in(const QQuickItem* ancestor, const QQuickItem* item) {
    return ancestor->mapRectFromItem(item, QRectF(0, 0, item->width(), item->height()));
}

// Leaves the button texts at their defaults. Cases that need other labels set yes_text and no_text
// on the result.
ConfirmDlgOptions options(const QString& message, const QString& align = DlgAlign::HORZ) {
    ConfirmDlgOptions o;
    o.message = message;
    o.align = align;
    return o;
}

// A window with a stage, and a button covering the stage as the screen under the dialog.
struct Scene {
    // The button fills the stage at its starting size and is not resized with it later. Its
    // handler captures this, so a Scene has to stay at one address for as long as it lives.
    explicit Scene(QSize size = QSize(960, 640)) : stage(&window) {
        window.setColor(CLEAR_COLOUR);
        stage.set_size(size.width(), size.height());
        screen_btn = new kit::Button(stage.root());
        screen_btn->setSize(QSizeF(size));
        QObject::connect(screen_btn, &kit::Button::clicked, [this] { ++screen_clicks; });
        window.show();
    }
    // Mouse positions are whole pixels, so the point is rounded. The click goes to the window and
    // finds its target the way a user's would.
    void click(QPointF scene_pos) { QTest::mouseClick(&window, Qt::LeftButton, {}, scene_pos.toPoint()); }
    void click(const QQuickItem* item) { click(scene_rect(item).center()); }
    void tap(QPointF scene_pos) {
        // The touch device is created once and shared by all taps. Press and release are separate
        // statements because each temporary sequence sends its event when it is destroyed at the
        // end of its statement.
        static QPointingDevice* device = QTest::createTouchDevice();
        QTest::touchEvent(&window, device).press(0, scene_pos.toPoint());
        QTest::touchEvent(&window, device).release(0, scene_pos.toPoint());
    }

    // Declared before the stage, which is built on it: members are created in this order and
    // destroyed in reverse, so the stage never outlives its window.
    QQuickWindow window;
    Stage stage;
    kit::Button* screen_btn = nullptr;
    int screen_clicks = 0;
};

// Listens to the stage's clicks behind the dialog.
class Behind : public QObject {
public:
    // Counts the clicks that get past the dialog's own handling. The handler does not touch the
    // event, so listening changes nothing for others.
    int clicks = 0;
    void on_click(MouseEvent&) { ++clicks; }
};

// ORBEL_GRAB_DIR=folder keeps the grabs for a person to look at.
void keep(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("ORBEL_GRAB_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Objects released with deleteLater() normally go when control returns to the event loop. This
// runs those deletions now, for all receivers, so a test can check at once that a dialog is really
// gone.
void drop_released() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestConfirmDlg : public QObject {
    Q_OBJECT
private slots:
    // Done once for the whole run: logging and the QML types are set up before any case builds a
    // window or a dialog.
    void initTestCase() {
        app::Log::install();
        app::register_qml_types();
        _fonts = std::make_unique<platform::Fonts>();
        _clock = std::make_unique<platform::VirtualClock>();
    }

    // Runs after each case. A dialog still open here fails the case that left it, before the next
    // run() would refill it and confuse the results.
    void cleanup() {
        // A failed case must not leave its dialog to the next one.
        drop_released();
        QVERIFY(!ConfirmDlg::instance());
    }

    void test_next_click_closes_and_picks_the_callback_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("yes_calls");
        QTest::addColumn<int>("no_calls");
        // False in the outside rows, where the click misses the dialog and may reach the screen's
        // button; the count of screen clicks is checked only when this is true.
        QTest::addColumn<bool>("on_dialog");
        QTest::addColumn<bool>("touch");
        // Both buttons are hit on their labels, so a click on a child of the button has to count
        // as a click on the button. Background, question and outside close the dialog and call
        // nothing.
        QTest::newRow("yes button label") << "yes" << 1 << 0 << true << false;
        QTest::newRow("no button label") << "no" << 0 << 1 << true << false;
        QTest::newRow("background") << "background" << 0 << 0 << true << false;
        QTest::newRow("question") << "question" << 0 << 0 << true << false;
        QTest::newRow("outside") << "outside" << 0 << 0 << false << false;
        QTest::newRow("yes button touched") << "yes" << 1 << 0 << true << true;
        QTest::newRow("no button touched") << "no" << 0 << 1 << true << true;
        QTest::newRow("background touched") << "background" << 0 << 0 << true << true;
        QTest::newRow("outside touched") << "outside" << 0 << 0 << false << true;
    }
    void test_next_click_closes_and_picks_the_callback() {
        QFETCH(QString, where);
        QFETCH(int, yes_calls);
        QFETCH(int, no_calls);
        QFETCH(bool, on_dialog);
        QFETCH(bool, touch);
        Scene scene;
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        Behind behind;
        // The low priority puts this listener after the dialog's own, so it counts just the clicks
        // the dialog has let through.
        scene.stage.add_event_listener(MouseEvent::CLICK, &behind, &Behind::on_click, -10);

        int yes = 0, no = 0;
        ConfirmDlg::run(
            &scene.stage, options(QStringLiteral("Удалить запись?")), [&] { ++yes; }, [&] { ++no; });
        // A guarded pointer turns null when the dialog is deleted, so it can still be asked about
        // after the click has closed it.
        QPointer<ConfirmDlg> dlg = ConfirmDlg::instance();
        QVERIFY(dlg);
        QVERIFY(Stage::is_topmost(scene.stage.root(), dlg));

        QPointF point;
        if (where == "yes")
            point = scene_rect(dlg->yes_btn()->label()).center();
        else if (where == "no")
            point = scene_rect(dlg->no_btn()->label()).center();
        else if (where == "background")
            point = dlg->mapToScene(QPointF(20, 270));
        else if (where == "question")
            point = scene_rect(dlg->message_txt()).center();
        else
            point = QPointF(5, 5);
        if (touch)
            scene.tap(point);
        else
            scene.click(point);

        QCOMPARE(yes, yes_calls);
        QCOMPARE(no, no_calls);
        QCOMPARE(behind.clicks, 0); // the closing click goes no further along the stage
        if (on_dialog)
            QCOMPARE(scene.screen_clicks, 0); // nor through the dialog to the screen under it
        QVERIFY(!ConfirmDlg::instance());
        // Closing takes the dialog off the stage at once, but the deletion may wait for the event
        // loop; either state is accepted here. After drop_released() the object must be gone.
        QVERIFY(!dlg || !dlg->parentItem()); // released, perhaps already deleted
        drop_released();
        QVERIFY(!dlg);

        // Closed for good: the next click reaches the stage and calls nothing back.
        scene.click(point);
        QCOMPARE(yes, yes_calls);
        QCOMPARE(no, no_calls);
        QCOMPARE(behind.clicks, 1);
    }

    // The dialog has to give up its place as the instance before it calls back. Otherwise run()
    // inside the callback would refill the closing dialog, and the second question would vanish
    // together with the first.
    void test_no_callback_may_open_the_next_dialog() {
        Scene scene;
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        int confirmed = 0;
        const QString second = QStringLiteral("Вы уверены, что хотите внести пользователя в черный список?");
        // Both side by side, so the second dialog's no button lies under the pointer that closed the first.
        ConfirmDlg::run(&scene.stage, options(QStringLiteral("viewer")), nullptr, [&] {
            QVERIFY(!ConfirmDlg::instance());
            ConfirmDlg::run(
                &scene.stage, options(second), [&] { ++confirmed; }, nullptr);
        });
        QPointer<ConfirmDlg> first = ConfirmDlg::instance();
        scene.click(first->no_btn());
        QPointer<ConfirmDlg> next = ConfirmDlg::instance();
        QVERIFY(next);
        QVERIFY(next != first);
        // Deletes the first dialog while the second is showing. Its destruction must not clear the
        // instance, which by now refers to the second.
        drop_released();
        QVERIFY(!first);
        QVERIFY(next);
        QCOMPARE(ConfirmDlg::instance(), next.data());
        QVERIFY(Stage::is_topmost(scene.stage.root(), next));
        QCOMPARE(next->message_txt()->property("text").toString(), second);
        // The click that closed the first dialog must not also answer the second, which appeared
        // under the pointer during that click.
        QCOMPARE(confirmed, 0);

        scene.click(next->yes_btn());
        QCOMPARE(confirmed, 1);
        QVERIFY(!ConfirmDlg::instance());
    }

    // A second run() on the same stage replaces the message, labels, arrangement and callbacks of
    // the dialog already there. The earlier callbacks are dropped without being called, so old_yes
    // stays 0.
    void test_run_while_showing_refills_the_same_dialog() {
        Scene scene;
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        int old_yes = 0, new_yes = 0, new_no = 0;
        ConfirmDlg::run(
            &scene.stage, options(QStringLiteral("первый")), [&] { ++old_yes; }, nullptr);
        ConfirmDlg* dlg = ConfirmDlg::instance();
        ConfirmDlgOptions refill = options(QStringLiteral("второй"), DlgAlign::VERT);
        refill.yes_text = QStringLiteral("Обратиться к пользователю");
        refill.no_text = QStringLiteral("Внести в черный список");
        ConfirmDlg::run(
            &scene.stage, refill, [&] { ++new_yes; }, [&] { ++new_no; });

        QCOMPARE(ConfirmDlg::instance(), dlg);
        // Exactly one entry among the root's children: the refill neither adds the dialog twice
        // nor leaves a second one beside it.
        QCOMPARE(scene.stage.root()->childItems().count(dlg), 1);
        QCOMPARE(dlg->message_txt()->property("text").toString(), QStringLiteral("второй"));
        QCOMPARE(dlg->yes_btn()->text(), refill.yes_text);
        QCOMPARE(dlg->no_btn()->text(), refill.no_text);
        QCOMPARE(dlg->yes_btn()->width(), 390.0);

        scene.click(dlg->yes_btn());
        QCOMPARE(new_yes, 1);
        QCOMPARE(old_yes, 0);
        QCOMPARE(new_no, 0);
        QVERIFY(!ConfirmDlg::instance());
        // Two calls to run() must leave no click listener behind after one close. A second
        // registration would keep the stage answering to a dialog that is gone.
        QVERIFY(!scene.stage.has_event_listener(MouseEvent::CLICK));
    }

    void test_no_message_keeps_the_text_and_measures_it_again() {
        Scene scene;
        ConfirmDlg::run(&scene.stage, options(QStringLiteral("Короткий вопрос?"), DlgAlign::VERT), nullptr,
                        nullptr);
        ConfirmDlg* dlg = ConfirmDlg::instance();
        const QRectF before = rect_in(dlg, dlg->message_txt());
        // Options with no message set: the dialog keeps the question it has, while the arrangement
        // and callbacks are still taken from here.
        ConfirmDlgOptions none;
        none.align = DlgAlign::VERT;
        ConfirmDlg::run(&scene.stage, none, nullptr, nullptr);
        QCOMPARE(dlg->message_txt()->property("text").toString(), QStringLiteral("Короткий вопрос?"));
        // The question's height is its natural height plus an addition for each line. Measuring
        // starts from the natural size again; adding to the previous result would make the text
        // grow with each refill.
        QCOMPARE(rect_in(dlg, dlg->message_txt()), before);
        // A click near the corner falls outside the dialog and closes it, as cleanup() requires.
        // The cases below end the same way.
        scene.click(QPointF(1, 1));
    }

    void test_buttons_and_question_in_dialog_units_data() {
        QTest::addColumn<QString>("align");
        QTest::addColumn<QRectF>("yes");
        QTest::addColumn<QRectF>("no");
        QTest::newRow("side by side")
            << DlgAlign::HORZ << QRectF(110, 227, 110, 44) << QRectF(260, 227, 110, 44);
        // Stacked, each button is 480 - 2 * 45 = 390 wide. The tops are 70 apart, which leaves 26
        // between buttons 44 high.
        QTest::newRow("stacked") << DlgAlign::VERT << QRectF(45, 140, 390, 44) << QRectF(45, 210, 390, 44);
        QTest::newRow("unknown arrangement is side by side")
            << QStringLiteral("DiagonalDlgAlign") << QRectF(110, 227, 110, 44) << QRectF(260, 227, 110, 44);
    }
    void test_buttons_and_question_in_dialog_units() {
        QFETCH(QString, align);
        QFETCH(QRectF, yes);
        QFETCH(QRectF, no);
        // On a stage 1920 wide the dialog is drawn at scale 2. The expected numbers stay the same
        // because rect_in() measures inside the dialog.
        Scene scene(QSize(1920, 1080)); // scaled, so dialog units differ from stage pixels
        const QString question = QStringLiteral(
            "Вы уверены, что хотите внести пользователя в черный список? Это действие нельзя отменить.");
        ConfirmDlg::run(&scene.stage, options(question, align), nullptr, nullptr);
        ConfirmDlg* dlg = ConfirmDlg::instance();
        QCOMPARE(dlg->width(), 480.0);
        QCOMPARE(rect_in(dlg, dlg->yes_btn()), yes);
        QCOMPARE(rect_in(dlg, dlg->no_btn()), no);
        // The centre piece stretches with the button; the right piece ends it.
        for (const LabledBtn* btn : {dlg->yes_btn(), dlg->no_btn()})
            QCOMPARE(rect_in(btn, btn->right_bg()).right(), btn->width());

        QQuickItem* text = dlg->message_txt();
        const int lines = text->property("lineCount").toInt();
        // The question has to wrap, or the addition per line could not be told from a fixed one.
        QVERIFY(lines > 1);
        const QRectF rect = rect_in(dlg, text);
        QCOMPARE(rect.height(), text->implicitHeight() + 3 * lines);
        // The question is 3 units per line higher than its natural height and is centred in the
        // space above the upper button. With that button at 227, a question 100 high would start
        // at (227 - 100) / 2 = 63.5 and end at 163.5.
        QCOMPARE(rect.top(), (yes.top() - rect.height()) / 2);
        QVERIFY(rect.bottom() < yes.top());
        scene.click(QPointF(1, 1));
    }

    void test_scaled_to_the_design_width_and_centred_data() {
        QTest::addColumn<QSize>("shown_on");
        QTest::addColumn<QSize>("turned_to");
        QTest::addColumn<double>("scale");
        // The scale is the stage width divided by 960 when the width is greater than the height,
        // and by 640 otherwise. So 1920x1080 gives 2, 800x800 gives 800 / 640 = 1.25, and
        // 1080x1920 gives 1.6875.
        QTest::newRow("landscape, design 960") << QSize(960, 640) << QSize(960, 640) << 1.0;
        QTest::newRow("portrait, design 640") << QSize(640, 960) << QSize(640, 960) << 1.0;
        QTest::newRow("large landscape") << QSize(1920, 1080) << QSize(1920, 1080) << 2.0;
        QTest::newRow("square counts as portrait") << QSize(800, 800) << QSize(800, 800) << 1.25;
        QTest::newRow("turned to portrait") << QSize(1920, 1080) << QSize(1080, 1920) << 1.6875;
        QTest::newRow("turned to landscape") << QSize(640, 960) << QSize(960, 640) << 1.0;
    }
    void test_scaled_to_the_design_width_and_centred() {
        QFETCH(QSize, shown_on);
        QFETCH(QSize, turned_to);
        QFETCH(double, scale);
        Scene scene(shown_on);
        ConfirmDlg::resize(turned_to.width(), turned_to.height()); // without a dialog: nothing
        QVERIFY(!ConfirmDlg::instance());
        ConfirmDlg::run(&scene.stage, options(QStringLiteral("?")), nullptr, nullptr);
        if (turned_to != shown_on) {
            // The stage is turned first and the dialog told afterwards with the same numbers, as
            // happens when a device rotates while the question is open.
            scene.stage.set_size(turned_to.width(), turned_to.height());
            ConfirmDlg::resize(turned_to.width(), turned_to.height());
        }
        ConfirmDlg* dlg = ConfirmDlg::instance();
        QCOMPARE(dlg->scale(), scale);
        const QRectF rect = scene_rect(dlg);
        // Measured in the window, so the scale is included: at 1.6875 the dialog is 810 by
        // 489.375, and its centre must still be the centre of the turned stage.
        QCOMPARE(rect.size(), QSizeF(480 * scale, 290 * scale));
        QCOMPARE(rect.center(), QPointF(turned_to.width() / 2.0, turned_to.height() / 2.0));
        QVERIFY(Stage::is_topmost(scene.stage.root(), dlg));
        scene.click(QPointF(1, 1));
    }

    void test_labled_btn_label_and_width_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("text_first");
        // True where the label's natural width exceeds the button, so the label is held to the
        // button's width instead of spreading over its edges.
        QTest::addColumn<bool>("clamped");
        const QString long_text = QStringLiteral("Обратиться к пользователю");
        QTest::newRow("short text, text first") << QStringLiteral("Да") << 110.0 << true << false;
        QTest::newRow("short text, width first") << QStringLiteral("Нет") << 110.0 << false << false;
        QTest::newRow("long text, wide button") << long_text << 390.0 << true << false;
        // This row and the next end in the same state by opposite orders: text then width, and
        // width then text. Each setter has to lay out the label again for both to agree.
        QTest::newRow("long text narrowed afterwards") << long_text << 110.0 << true << true;
        QTest::newRow("long text on a narrow button") << long_text << 110.0 << false << true;
        QTest::newRow("empty text") << QString() << 200.0 << true << false;
    }
    void test_labled_btn_label_and_width() {
        QFETCH(QString, text);
        QFETCH(double, width);
        QFETCH(bool, text_first);
        QFETCH(bool, clamped);
        // The holder is the button's parent and deletes it at the end of the case. No window is
        // needed, because only geometry is checked here.
        QQuickItem holder;
        auto* btn = new LabledBtn(&holder);
        if (text_first) {
            btn->set_text(QStringLiteral("Внести в черный список")); // a previous label must not linger
            btn->set_text(text);
            btn->set_width(width);
        } else {
            btn->set_width(width);
            btn->set_text(text);
        }
        QCOMPARE(btn->text(), text);
        QCOMPARE(btn->width(), width);

        const QRectF left = rect_in(btn, btn->left_bg());
        const QRectF centre = rect_in(btn, btn->center_bg());
        const QRectF right = rect_in(btn, btn->right_bg());
        QCOMPARE(left.left(), 0.0);
        // The side pieces keep their width and the centre piece takes the rest, so the three join
        // without a gap or an overlap and end exactly at the button's width.
        QCOMPARE(centre.width(), width - left.width() - right.width());
        QCOMPARE(right.left(), centre.right());
        QCOMPARE(right.right(), width);

        QQuickItem* label = btn->label();
        const QRectF rect = rect_in(btn, label);
        QCOMPARE(rect.height(), label->implicitHeight() + 3);
        // The label is 4 wider and 3 higher than its natural size, and the width is cut to the
        // button's when clamped. Whatever its size, it stays centred on both axes.
        QCOMPARE(rect.width(), clamped ? width : label->implicitWidth() + 4);
        QVERIFY(rect.width() <= width);
        QCOMPARE(rect.center(), QPointF(width / 2, btn->height() / 2));

        // The shadow follows the label, 2 pixels straight down.
        auto* shadow = btn->findChild<QQuickItem*>(QStringLiteral("text_shadow_res"));
        QVERIFY(shadow);
        QCOMPARE(shadow->property("text").toString(), text);
        QCOMPARE(rect_in(btn, shadow), rect.translated(0, 2));
    }

    void test_dialog_is_drawn_with_the_default_labels_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("design width 960") << QSize(960, 640);
        QTest::newRow("design width 640") << QSize(640, 960);
    }
    void test_dialog_is_drawn_with_the_default_labels() {
        QFETCH(QSize, size);
        Scene scene(size);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        // Only the message is given, so the labels compared below come from the defaults of the
        // options.
        ConfirmDlg::run(&scene.stage, ConfirmDlgOptions{QStringLiteral("Завершить трансляцию?")}, nullptr,
                        nullptr);
        ConfirmDlg* dlg = ConfirmDlg::instance();
        QCOMPARE(dlg->yes_btn()->text(), QStringLiteral("Да"));
        QCOMPARE(dlg->no_btn()->text(), QStringLiteral("Нет"));

        const QImage image = scene.window.grabWindow();
        keep(image, QStringLiteral("confirm_dlg_%1x%2").arg(size.width()).arg(size.height()));
        // Window coordinates are used as pixel positions in the grab, which holds at a device
        // pixel ratio of 1. The loops include bottom() and right(), since QRect counts these as
        // the last row and column inside.
        const QRect question = scene_rect(dlg->message_txt()).toAlignedRect();
        int dark = 0;
        // Counts pixels darker than the middle grey. More than 50 of them show that the text was
        // painted without depending on the exact shapes a font produces.
        for (int y = question.top(); y <= question.bottom(); ++y)
            for (int x = question.left(); x <= question.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        QVERIFY(dark > 50);  // the question is drawn
        const QColor bg = dlg->bg()->property("color").value<QColor>();
        QVERIFY(bg != CLEAR_COLOUR);
        // The point (40, 145) lies at half the dialog's height near its left edge, away from the
        // question and the buttons, so the plain background must be found there.
        QCOMPARE(image.pixelColor(dlg->mapToScene(QPointF(40, 145)).toPoint()).rgb(), bg.rgb());
        QCOMPARE(image.pixelColor(QPoint(5, 5)).rgb(), CLEAR_COLOUR.rgb());
        // The buttons are painted, and their labels are drawn in white on them.
        const QColor piece = dlg->yes_btn()->center_bg()->property("color").value<QColor>();
        // A point near the centre piece's upper left corner, clear of the label in the middle, so
        // that it shows the button's own colour.
        const QPoint on_piece = dlg->yes_btn()->center_bg()->mapToScene(QPointF(2, 6)).toPoint();
        QCOMPARE(image.pixelColor(on_piece).rgb(), piece.rgb());
        for (const LabledBtn* btn : {dlg->yes_btn(), dlg->no_btn()}) {
            const QRect r = scene_rect(btn->label()).toAlignedRect();
            // White lettering gives grey values above 220. The limit of 10 pixels is low enough
            // for a short label, and a failure names the button by its text.
            int light = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    light += qGray(image.pixel(x, y)) > 220;
            QVERIFY2(light > 10, qPrintable(btn->text()));
        }
        scene.click(QPointF(1, 1));
    }

    void test_dialog_goes_with_its_stage() {
        auto first = std::make_unique<Scene>();
        int calls = 0;
        ConfirmDlg::run(
            &first->stage, options(QStringLiteral("первый")), [&] { ++calls; }, [&] { ++calls; });
        QPointer<ConfirmDlg> dlg = ConfirmDlg::instance();
        // Destroying the scene destroys the dialog directly with the stage's items, so no
        // drop_released() is needed before the checks. The instance must be cleared too, and
        // neither callback runs.
        first.reset();
        QVERIFY(!dlg);
        QVERIFY(!ConfirmDlg::instance());

        // Asked for on another stage while one shows, the dialog moves there.
        Scene a, b;
        QVERIFY(QTest::qWaitForWindowExposed(&a.window));
        QVERIFY(QTest::qWaitForWindowExposed(&b.window));
        ConfirmDlg::run(
            &a.stage, options(QStringLiteral("a")), [&] { ++calls; }, nullptr);
        QPointer<ConfirmDlg> on_a = ConfirmDlg::instance();
        ConfirmDlg::run(
            &b.stage, options(QStringLiteral("b")), [&] { ++calls; }, nullptr);
        ConfirmDlg* on_b = ConfirmDlg::instance();
        // Unlike a second run() on the same stage, a run() on another stage makes a new dialog.
        // The old one leaves its stage and takes its click listener with it.
        QVERIFY(on_b != on_a);
        QCOMPARE(on_b->parentItem(), b.stage.root());
        QVERIFY(!on_a || !on_a->parentItem());
        QVERIFY(!a.stage.has_event_listener(MouseEvent::CLICK));
        b.click(on_b->yes_btn());
        // The counter is shared by the callbacks of the three dialogs, so 1 means that the yes on
        // the second stage was called once and the abandoned dialogs called nothing.
        QCOMPARE(calls, 1);
    }

private:
    // Held by the test object, so the fonts and the clock last from initTestCase() through the
    // final case, longer than the scenes, which are local to the cases.
    std::unique_ptr<platform::Fonts> _fonts;
    std::unique_ptr<platform::VirtualClock> _clock;
};

QTEST_MAIN(TestConfirmDlg)
#include "tst_confirm_dlg.moc"
