#include "platform/Stage.h"
#include "platform/StageEvents.h"

#include <QPointingDevice>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGSimpleRectNode>
#include <QTimer>
#include <QTest>

using platform::Event;
using platform::MouseEvent;
using platform::Stage;

namespace {

class Journal : public QObject {
public:
    QStringList types;
    QPointer<QQuickItem> last_target;
    void on_any(Event& e) { types.append(e.type()); }
    void on_click(MouseEvent& e) {
        types.append(e.type());
        last_target = e.target();
    }
};

// An item that takes the focus and notes the keys pressed on it.
class Keys : public QQuickItem {
public:
    explicit Keys(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemIsFocusScope); }
    QString keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys += event->text().toUpper(); }
};

QQuickItem* make_item(QQuickItem* parent, QRectF rect, bool takes_input = false) {
    auto* item = new QQuickItem(parent);
    item->setPosition(rect.topLeft());
    item->setSize(rect.size());
    if (takes_input)
        item->setAcceptedMouseButtons(Qt::LeftButton);
    return item;
}

// An item with something new to draw at each update.
class Blinker : public QQuickItem {
public:
    explicit Blinker(QQuickItem* parent) : QQuickItem(parent) {
        setFlag(ItemHasContents);
        setSize(QSizeF(50, 50));
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        auto* node = static_cast<QSGSimpleRectNode*>(old);
        if (!node)
            node = new QSGSimpleRectNode(boundingRect(), Qt::red);
        _red = !_red;
        node->setColor(_red ? Qt::red : Qt::blue);
        return node;
    }

private:
    bool _red = false;
};

// A shown window of 16 frames a second with a blinker whose every update is
// a change to draw.
struct PacedWindow {
    static constexpr int FRAME_RATE = 16;
    PacedWindow() : stage(&window) {
        stage.set_size(200, 100);
        stage.set_frame_rate(FRAME_RATE);
        blinker = new Blinker(stage.root());
        window.show();
    }
    QQuickWindow window;
    Stage stage;
    Blinker* blinker = nullptr;
};

} // namespace

class TestStage : public QObject {
    Q_OBJECT
private slots:
    void test_click_target_is_the_item_that_takes_input() {
        QQuickWindow window;
        Stage stage(&window);
        stage.set_size(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QQuickItem* panel = make_item(stage.root(), {0, 0, 400, 300});
        QQuickItem* button = make_item(panel, {50, 50, 100, 40}, true);
        make_item(button, {10, 10, 30, 20});  // a label that takes no input of its own
        QQuickItem* cover = make_item(stage.root(), {300, 200, 100, 100});

        Journal journal;
        stage.add_event_listener(MouseEvent::CLICK, &journal, &Journal::on_click);
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(65, 65));  // on the label
        QCOMPARE(journal.last_target.data(), button);
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 250));
        QCOMPARE(journal.last_target.data(), panel);
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(350, 250));
        QCOMPARE(journal.last_target.data(), cover);  // the item added last lies on top
        cover->setVisible(false);
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(350, 250));
        QCOMPARE(journal.last_target.data(), panel);
        QCOMPARE(journal.types.size(), 4);
    }

    // A touch clicks as the left button does: once, at the point where the
    // followed finger lifts; a second finger and a cancelled touch click nothing.
    void test_touch_clicks_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QPoint>("at");
        const QStringList one{MouseEvent::CLICK};
        QTest::newRow("tap") << "tap" << one << QPoint(65, 65);
        QTest::newRow("press here, lift there") << "drag" << one << QPoint(20, 250);
        QTest::newRow("second finger") << "two" << one << QPoint(65, 65);
        // The lift after the cancel clicks nothing; the next tap is followed again.
        QTest::newRow("cancelled") << "cancel" << one << QPoint(350, 250);
    }
    void test_touch_clicks() {
        QFETCH(QString, gesture);
        QFETCH(QStringList, types);
        QFETCH(QPoint, at);
        QQuickWindow window;
        Stage stage(&window);
        stage.set_size(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem* panel = make_item(stage.root(), {0, 0, 400, 300});
        QQuickItem* button = make_item(panel, {50, 50, 100, 40}, true);
        Journal journal;
        stage.add_event_listener(MouseEvent::CLICK, &journal, &Journal::on_click);

        static QPointingDevice* device = QTest::createTouchDevice();
        const QPoint on_button(65, 65);
        QTest::touchEvent(&window, device).press(0, on_button);
        if (gesture == "drag") {
            QTest::touchEvent(&window, device).move(0, at);
            QTest::touchEvent(&window, device).release(0, at);
        } else if (gesture == "two") {
            QTest::touchEvent(&window, device).stationary(0).press(1, QPoint(350, 250));
            QTest::touchEvent(&window, device).stationary(0).release(1, QPoint(350, 250));
            QTest::touchEvent(&window, device).release(0, on_button);
        } else if (gesture == "cancel") {
            QTouchEvent cancel(QEvent::TouchCancel, device);
            QCoreApplication::sendEvent(&window, &cancel);
            QTest::touchEvent(&window, device).release(0, on_button);
            QTest::touchEvent(&window, device).press(1, at);
            QTest::touchEvent(&window, device).release(1, at);
        } else {
            QTest::touchEvent(&window, device).release(0, on_button);
        }
        QCOMPARE(journal.types, types);
        QCOMPARE(journal.last_target.data(), at == on_button ? button : panel);
    }

    // While an overlay that holds the keys shows, what is typed reaches only it.
    void test_held_keys_reach_the_overlay_only() {
        QQuickWindow window;
        Stage stage(&window);
        stage.set_size(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem* screen = make_item(stage.root(), {0, 0, 400, 300});
        Keys* field = new Keys(screen);
        QQuickItem* overlay = make_item(stage.root(), {100, 100, 200, 100});
        Keys* inside = new Keys(overlay);
        stage.hold_keys_for(overlay);
        stage.hold_keys_for(overlay);
        overlay->setVisible(false);
        QVERIFY(!stage.keys_held());

        field->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_A);
        QCOMPARE(field->keys, QStringLiteral("A"));
        overlay->setVisible(true);
        QVERIFY(stage.keys_held());
        QTest::keyClick(&window, Qt::Key_B);
        QCOMPARE(field->keys, QStringLiteral("A"));
        inside->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_C);
        QCOMPARE(inside->keys, QStringLiteral("C"));
        // The focus taken outside the overlay while it shows is let go.
        field->forceActiveFocus();
        QTRY_VERIFY(!field->hasActiveFocus());
        QCOMPARE(stage.focus(), stage.root());

        // Gone from the stage, it holds nothing; deleted, it is forgotten.
        Stage::remove_from_parent(overlay);
        QVERIFY(!stage.keys_held());
        field->forceActiveFocus();
        QTest::keyClick(&window, Qt::Key_D);
        QCOMPARE(field->keys, QStringLiteral("AD"));
        overlay->setParentItem(stage.root());
        QVERIFY(stage.keys_held());
        delete overlay;
        QVERIFY(!stage.keys_held());
        QTest::keyClick(&window, Qt::Key_E);
        QCOMPARE(field->keys, QStringLiteral("ADE"));
    }

    void test_add_child_puts_it_on_top() {
        QQuickItem parent;
        auto* a = new QQuickItem(&parent);
        auto* b = new QQuickItem(&parent);
        QVERIFY(Stage::is_topmost(&parent, b));
        Stage::add_child(&parent, a);
        QVERIFY(Stage::is_topmost(&parent, a));
        QCOMPARE(parent.childItems().size(), 2);
        Stage::remove_from_parent(a);
        QVERIFY(!a->parentItem());
        Stage::add_child(&parent, a);
        QVERIFY(Stage::is_topmost(&parent, a));
        delete a;
        (void)b;
    }

    void test_turning_the_window_reports_orientation() {
        QQuickWindow window;
        Stage stage(&window);
        stage.set_size(960, 640);
        Journal journal;
        stage.add_event_listener(Stage::ORIENTATION_CHANGE, &journal, &Journal::on_any);
        stage.set_size(640, 960);
        QVERIFY(journal.types.isEmpty());  // not while automatic orientation is off
        stage.set_auto_orients(true);
        stage.set_size(960, 640);
        stage.set_size(900, 600);  // still wide: no turn
        stage.set_size(600, 600);  // square counts as tall
        QCOMPARE(journal.types, (QStringList{Stage::ORIENTATION_CHANGE, Stage::ORIENTATION_CHANGE}));
        QCOMPARE(stage.width(), 600);
        QCOMPARE(stage.height(), 600);
    }

    void test_first_showing_activates_once_and_keys_are_reported() {
        QQuickWindow window;
        Stage stage(&window);
        Journal journal;
        stage.add_event_listener(Stage::ACTIVATE, &journal, &Journal::on_any);
        stage.add_event_listener(platform::KeyboardEvent::KEY_UP, &journal, &Journal::on_any);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        window.show();
        QTest::keyRelease(&window, Qt::Key_Return);
        QCOMPARE(journal.types, (QStringList{Stage::ACTIVATE, platform::KeyboardEvent::KEY_UP}));
    }

    void test_frames_keep_to_the_frame_rate() {
        // Something changes every few milliseconds (a picture, a text): the
        // window still draws no sooner than one frame after the last, and
        // does draw the changes.
        PacedWindow paced;
        QVERIFY(QTest::qWaitForWindowExposed(&paced.window));
        QList<qint64> drawn_ms;
        QElapsedTimer clock;
        clock.start();
        connect(&paced.window, &QQuickWindow::frameSwapped, this, [&] { drawn_ms.append(clock.elapsed()); });
        QTimer changes;
        Blinker* blinker = paced.blinker;
        connect(&changes, &QTimer::timeout, blinker, [blinker] { blinker->update(); });
        changes.start(3);
        QVERIFY(QTest::qWaitFor([&] { return drawn_ms.size() >= 6; }, 5000));
        changes.stop();
        // The first frame may follow the showing at once. A frame a little
        // late lets the next come as much sooner, to keep the beat: 16 a
        // second over any stretch, none closer than half a frame.
        const double frame_ms = 1000.0 / PacedWindow::FRAME_RATE;
        for (qsizetype i = 2; i < drawn_ms.size(); ++i) {
            QVERIFY2(drawn_ms[i] - drawn_ms[i - 1] >= frame_ms / 2 - 1,
                     qPrintable(QStringLiteral("frame %1 after %2 ms").arg(i).arg(drawn_ms[i] - drawn_ms[i - 1])));
            QVERIFY2(drawn_ms[i] - drawn_ms[1] >= (i - 1) * frame_ms - frame_ms / 2 - 1,
                     qPrintable(QStringLiteral("%1 frames in %2 ms").arg(i - 1).arg(drawn_ms[i] - drawn_ms[1])));
        }
    }

    void test_a_change_after_a_frame_that_showed_nothing_is_not_held() {
        // A change drawn at once leaves the platform's own request for it
        // still coming; held for its beat, that request then draws a frame
        // with nothing to show. A change right after that frame (a camera
        // whose pictures come at the frame rate, in step with the beat) is
        // shown about at once, not a whole frame later, where the next
        // picture would already have replaced it unseen.
        PacedWindow paced;
        QQuickWindow& window = paced.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QElapsedTimer clock;
        clock.start();
        qint64 shown_ms = -1, changed_ms = -1;
        bool drawn_after_first = false;
        connect(&window, &QQuickWindow::frameSwapped, this, [&] { shown_ms = clock.elapsed(); });
        QVERIFY(QTest::qWaitFor([&] { return shown_ms >= 0; }, 5000));
        if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
            QSKIP("The window draws on a thread of its own, where a frame drawn is not told from one shown");
        // A whole frame after the last, so that the change is drawn at once.
        QVERIFY(QTest::qWaitFor([&] { return clock.elapsed() - shown_ms > 80; }, 5000));
        const qint64 before_ms = shown_ms;
        paced.blinker->update();
        paced.stage.draw_now();
        QVERIFY(QTest::qWaitFor([&] { return shown_ms > before_ms; }, 1000));

        const auto change = [&] {
            if (changed_ms < 0) {
                changed_ms = clock.elapsed();
                paced.blinker->update();
            }
        };
        // The change follows the next frame drawn, shown or not (or comes
        // on its own a beat later, should the window draw none for the
        // stale request).
        connect(
            &window, &QQuickWindow::afterRendering, this,
            [&] {
                if (!drawn_after_first) {
                    drawn_after_first = true;
                    QTimer::singleShot(0, this, change);
                }
            },
            Qt::DirectConnection);
        QTimer::singleShot(70, this, change);
        QVERIFY(QTest::qWaitFor([&] { return changed_ms >= 0 && shown_ms > changed_ms; }, 5000));
        const double frame_ms = 1000.0 / PacedWindow::FRAME_RATE;
        QVERIFY2(shown_ms - changed_ms < frame_ms / 2,
                 qPrintable(QStringLiteral("shown %1 ms after the change").arg(shown_ms - changed_ms)));
    }

    void test_exit_goes_to_the_handler() {
        QQuickWindow window;
        Stage stage(&window);
        int exits = 0;
        stage.set_exit_handler([&] { ++exits; });
        stage.exit();
        QCOMPARE(exits, 1);
        QCOMPARE(Stage::of(stage.root()), &stage);
    }
};

QTEST_MAIN(TestStage)
#include "tst_stage.moc"
