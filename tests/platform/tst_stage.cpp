#include "platform/Stage.h"
#include "platform/StageEvents.h"

#include <QQuickWindow>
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

QQuickItem* make_item(QQuickItem* parent, QRectF rect, bool takes_input = false) {
    auto* item = new QQuickItem(parent);
    item->setPosition(rect.topLeft());
    item->setSize(rect.size());
    if (takes_input)
        item->setAcceptedMouseButtons(Qt::LeftButton);
    return item;
}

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
