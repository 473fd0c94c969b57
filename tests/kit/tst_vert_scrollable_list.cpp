/*
 * Drives a VertScrollableList inside a QQuickWindow, by direct calls such as scroll() and by
 * synthesized mouse events, and checks the offset, the visible rows, the handler calls and the
 * fate of the items. Each test builds its own Fixture, so a list starts at offset 0 with nothing
 * left over from another test. Offsets are zero or negative: scrolling towards later rows makes
 * them smaller. Mouse points are in window units, so a point 75 down the list is written 50 + 75.
 */
#include "kit/uis/Button.h"
#include "kit/uis/VertScrollableList.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using kit::VertScrollableList;

namespace {

// A window holding a list at (0, 50), 200 high, of ten 50-unit rows: 500 units
// of stack, so the list scrolls from 0 down to 200 - 500 - 20 = -320.
struct Fixture {
    explicit Fixture(VertScrollableList::ClickHandler handler = nullptr, bool pass_taps = false,
                     int rows = 10)
        : list(new VertScrollableList(std::move(handler), pass_taps, window.contentItem())) {
        window.resize(400, 400);
        list->setPosition(QPointF(0, 50));
        list->setSize(QSizeF(300, 200));
        for (int i = 0; i < rows; ++i)
            list->add_item(row());
    }
    // The item gets no QObject parent, so once it is added the list is its owner.
    QQuickItem* row(double h = 50) {
        auto* item = new QQuickItem();
        item->setSize(QSizeF(300, h));
        return item;
    }
    // A drag in stage units: press at y, then each move by its step, release at the last point.
    void drag(int y, const QList<int>& moves, int release_extra = 0) {
        // Each move is relative to the point before it, so drag(240, {-40, -35}) presses at 240,
        // moves to 200 and 165, and releases at 165. A release_extra shifts the release with no
        // move event ahead of it.
        QPoint at(100, y);
        QTest::mousePress(&window, Qt::LeftButton, {}, at);
        for (int step : moves) {
            at.ry() += step;
            QTest::mouseMove(&window, at);
        }
        at.ry() += release_extra;
        QTest::mouseRelease(&window, Qt::LeftButton, {}, at);
    }

    // Must stay declared before list: members are initialised in declaration order, and the list's
    // constructor is given window.contentItem().
    QQuickWindow window;
    VertScrollableList* list;
};

} // namespace

class TestVertScrollableList : public QObject {
    Q_OBJECT
private slots:
    void test_short_stack_stays_at_the_top() {
        Fixture f(nullptr, false, 3); // 150 of 200: shorter than the height less 20
        f.list->scroll(-100);
        QCOMPARE(f.list->offset(), 0.0);
        f.list->scroll(40);
        QCOMPARE(f.list->offset(), 0.0);
    }

    void test_scroll_bounds() {
        Fixture f;
        f.list->scroll(-1000);
        QCOMPARE(f.list->offset(), -320.0);
        // Counts from the clamped -320, not from the -1000 asked for, so the overshoot is not
        // remembered.
        f.list->scroll(100);
        QCOMPARE(f.list->offset(), -220.0);
        f.list->scroll(1000);
        QCOMPARE(f.list->offset(), 0.0);
    }

    void test_drag_steps_data() {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<int>("release_extra");
        QTest::addColumn<double>("offset");
        // A step is taken once the pointer is more than 30 from where the last step was taken, and
        // it then covers the whole distance: 30 gives nothing, 31 gives 31.
        QTest::newRow("25 in one move") << QList<int>{-25} << 0 << 0.0;
        QTest::newRow("exactly 30") << QList<int>{-30} << 0 << 0.0;
        QTest::newRow("31 in one move") << QList<int>{-31} << 0 << -31.0;
        QTest::newRow("31 at the release alone") << QList<int>{} << -31 << -31.0;
        // After two moves the pointer is 24 away, which is too little; the third makes it 36 and
        // the list moves by all 36 at once.
        QTest::newRow("three small moves add up") << QList<int>{-12, -12, -12} << 0 << -36.0;
        QTest::newRow("two steps") << QList<int>{-40, -35} << 0 << -75.0;
        // The distance is measured afresh from the step at -40, so the further 20 stays below the
        // threshold, at the release too.
        QTest::newRow("20 after a step stays") << QList<int>{-40, -20} << 0 << -40.0;
        QTest::newRow("down from the top") << QList<int>{60} << 0 << 0.0;
        QTest::newRow("past the bottom") << QList<int>{-100, -100, -100, -100} << 0 << -320.0;
    }
    void test_drag_steps() {
        QFETCH(QList<int>, moves);
        QFETCH(int, release_extra);
        QFETCH(double, offset);
        Fixture f;
        // The press is 190 down the list. In the row of four -100 moves the pointer ends at -160,
        // far above the list, and those moves must still count, since the part inside gives only
        // -100.
        f.drag(240, moves, release_extra);
        QCOMPARE(f.list->offset(), offset);
    }

    void test_press_outside_then_release_over_it_does_not_scroll() {
        Fixture f;
        // The list ends at 250, so this press misses it. The move of 150 would be well over the
        // drag threshold had the press landed inside.
        QTest::mousePress(&f.window, Qt::LeftButton, {}, QPoint(100, 350));
        QTest::mouseMove(&f.window, QPoint(100, 200));
        QTest::mouseRelease(&f.window, Qt::LeftButton, {}, QPoint(100, 200));
        QCOMPARE(f.list->offset(), 0.0);
    }

    void test_tap_versus_drag() {
        QList<int> taps;
        Fixture f([&](int i) { taps.append(i); });
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(100, 50 + 75)); // the second row
        QCOMPARE(taps, QList<int>{1});
        f.drag(200, {-50}); // the tap that ends this drag calls nothing
        QCOMPARE(f.list->offset(), -50.0);
        QCOMPARE(taps, QList<int>{1});
        // 10 down the list plus the 50 scrolled away is 60 in the stack, which falls in row 1 (50
        // to 100).
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(100, 50 + 10)); // row 1 now at the top
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma in the braces.
        QCOMPARE(taps, (QList<int>{1, 1}));
    }

    void test_tap_below_the_last_item_calls_nothing() {
        QList<int> taps;
        Fixture f([&](int i) { taps.append(i); }, false, 2);
        // Two rows end at 100, so 150 is inside the list but under no item.
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(100, 50 + 150));
        QCOMPARE(taps, QList<int>{});
    }

    void test_a_handler_that_throws_is_contained() {
        Fixture f([](int) { throw std::runtime_error("handler"); });
        f.list->set_scroll_handler([] { throw std::runtime_error("handler"); });
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(100, 60));
        f.list->scroll(-10);
        // The scroll handler throws during this scroll, yet the new offset is kept.
        QCOMPARE(f.list->offset(), -10.0);
    }

    void test_taps_reach_the_items_only_when_passed_data() {
        QTest::addColumn<bool>("pass_taps");
        QTest::newRow("kept by the list") << false;
        QTest::newRow("passed to the items") << true;
    }
    void test_taps_reach_the_items_only_when_passed() {
        QFETCH(bool, pass_taps);
        Fixture f(nullptr, pass_taps, 0);
        auto* button = new kit::Button();
        // At 400 high the button can scroll down to 200 - 400 - 20 = -220, which leaves room for
        // the drag of -40 below.
        button->setSize(QSizeF(300, 400));
        f.list->add_item(button);
        QSignalSpy clicks(button, &kit::Button::clicked);
        QTest::mouseClick(&f.window, Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(clicks.size(), pass_taps ? 1 : 0);
        // A drag that starts on an item still moves the list, and ends no tap on the item.
        f.drag(200, {-40});
        QCOMPARE(f.list->offset(), -40.0);
        QCOMPARE(clicks.size(), pass_taps ? 1 : 0);
        f.drag(200, {-10, -10}); // no drag step: a tap for the item
        QCOMPARE(f.list->offset(), -40.0);
        QCOMPARE(clicks.size(), pass_taps ? 2 : 0);
    }

    void test_clear_then_add_item() {
        Fixture f;
        f.list->scroll(-100);
        f.list->clear();
        QCOMPARE(f.list->count(), 0);
        QQuickItem* item = f.row();
        f.list->add_item(item);
        f.list->add_item(nullptr);
        QCOMPARE(f.list->count(), 1);
        QCOMPARE(f.list->get_item(0), item);
        QCOMPARE(item->y(), 0.0);
        // Neither clear() nor add_item() resets the offset, even though a single 50-unit row is
        // shorter than the list.
        QCOMPARE(f.list->offset(), -100.0);
    }

    // The list owns the items nobody else does: they go with clear() and with
    // the list; an item with an owner of its own outlives both.
    void test_owns_only_unowned_items() {
        QObject owner;
        Fixture f(nullptr, false, 0);
        QPointer<QQuickItem> loose = f.row();
        QPointer<QQuickItem> owned = new QQuickItem();
        // This sets the QObject owner, which is separate from the visual parent that parentItem()
        // returns.
        owned->setParent(&owner);
        f.list->add_item(loose);
        f.list->add_item(owned);
        f.list->clear();
        // No event loop runs between clear() and this check, so the item has to be deleted at
        // once; with deleteLater() the QPointer would still be set.
        QVERIFY(loose.isNull());
        QVERIFY(!owned.isNull());
        QCOMPARE(owned->parentItem(), nullptr);

        loose = f.row();
        f.list->add_item(loose);
        f.list->add_item(owned);
        delete f.list;
        QVERIFY(loose.isNull());
        QVERIFY(!owned.isNull());
    }

    void test_scale_x_half() {
        Fixture f;
        // Setting one axis scales both. The second row, at 50 in the stack, is displayed at 25
        // with size 150 by 25, while the list keeps its own width and height.
        f.list->set_scaleX(0.5);
        QCOMPARE(f.list->scaleX(), 0.5);
        QCOMPARE(f.list->scaleY(), 0.5);
        const QQuickItem* second = f.list->get_item(1);
        QCOMPARE(second->mapRectToScene(QRectF(0, 0, second->width(), second->height())),
                 QRectF(0, 50 + 25, 150, 25));
        QCOMPARE(f.list->width(), 300.0);
        QCOMPARE(f.list->height(), 200.0);
        // The bounds follow the displayed height: 250 of stack in 200.
        f.list->scroll(-1000);
        // 200 - 250 - 20 = -70.
        QCOMPARE(f.list->offset(), -70.0);
    }

    void test_visible_items_and_scroll_to_item() {
        Fixture f;
        int scrolls = 0;
        f.list->set_scroll_handler([&] { ++scrolls; });
        f.list->scroll(0);
        QCOMPARE(f.list->top_item(), 0u);
        QCOMPARE(f.list->bot_item(), 4u); // row 4 reaches past the bottom edge at 200
        f.list->scroll_to_item(3);
        QCOMPARE(f.list->offset(), -150.0);
        QCOMPARE(f.list->top_item(), 3u);
        // The view now covers 150 to 350, and row 7 starts exactly at 350, so a row that only
        // touches the bottom edge counts, as row 4 did before.
        QCOMPARE(f.list->bot_item(), 7u);
        f.list->scroll_to_item(9); // as far as the bounds allow
        QCOMPARE(f.list->offset(), -320.0);
        // At -320 the top edge cuts through row 6 (300 to 350), and a partly hidden row still
        // counts as the top one.
        QCOMPARE(f.list->top_item(), 6u);
        QCOMPARE(f.list->bot_item(), 9u);
        f.list->scroll_to_item(10);
        f.list->scroll_to_item(-1);
        QCOMPARE(f.list->offset(), -320.0);
        // Matches scroll(0), which moves nothing, and the two jumps to existing rows; the
        // out-of-range indexes 10 and -1 add no call.
        QCOMPARE(scrolls, 3);
    }

    void test_bot_item_of_a_stack_that_ends_above_the_bottom_edge() {
        Fixture f(nullptr, false, 3);
        f.list->scroll(0);
        QCOMPARE(f.list->top_item(), 0u);
        QCOMPARE(f.list->bot_item(), 2u);
    }
};

QTEST_MAIN(TestVertScrollableList)
#include "tst_vert_scrollable_list.moc"
