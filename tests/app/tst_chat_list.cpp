// The chat panel's list: the cap and restacking, clearing, the scroll bounds,
// which lines show, and the drag on the touch strip.
#include "QmlTypes.h"
#include "utils/uis/ChatMessage.h"
#include "utils/uis/List.h"

#include "kit/uis/ExtTextField.h"
#include "platform/Fonts.h"

#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using app::ChatMessage;
using app::List;

namespace {

// A message from viewer n: line(7) has the nick v7 and the text "word7 word7 word7". More words
// make it wrap onto more rows, which is how tests get lines of different heights. It is created
// without an owner and is meant to be handed straight to a list.
ChatMessage* line(int n, int words = 3) {
    QStringList text;
    for (int i = 0; i < words; ++i)
        text.append(QStringLiteral("word%1").arg(n));
    return new ChatMessage(QStringLiteral("v%1").arg(n), QStringLiteral("v%1").arg(n),
                           text.join(QLatin1Char(' ')), false, List::DEF_W);
}

// A list at (20, 40) in a window.
struct Scene {
    // The list is a child of the window's content item and is destroyed with the window, so the
    // plain pointer needs no delete. Its position is not the origin, so list and window
    // coordinates cannot be mixed up unnoticed.
    Scene() {
        window.resize(700, 500);
        list = new List(window.contentItem());
        list->setPosition(QPointF(20, 40));
        window.show();
    }
    void fill(int count, int words = 3) {
        for (int i = 0; i < count; ++i)
            list->add_item(line(i, words));
    }
    // Takes a height within the list and returns a window point at 70 percent of its width, where
    // the touch strip lies over the lines.
    QPoint on_strip(double y) const { return list->mapToScene(QPointF(list->width() * 0.7, y)).toPoint(); }
    // Moves in four equal steps: from 250 to 150 the pointer passes 225, 200 and 175. The last
    // move already reaches the release point, so the whole distance is scrolled before the button
    // goes up.
    void drag(double from_y, double to_y) {
        QTest::mousePress(&window, Qt::LeftButton, {}, on_strip(from_y));
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(&window, on_strip(from_y + (to_y - from_y) * i / 4));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, on_strip(to_y));
    }
    // The offset at which the end of the last line sits the bottom margin above the list's lower
    // edge. It is negative when the lines are taller than the list, and only then is it a valid
    // bound. The content is measured unscaled, hence the factor.
    double lowest_offset() const {
        return list->height() - list->output()->height() * list->content_scale() - List::BOTTOM_MARGIN;
    }

    QQuickWindow window;
    List* list = nullptr;
};

} // namespace

// The tests compare right after each call without waiting, so the list has to restack, scroll and
// update which lines show before the call returns.
class TestChatList : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::Fonts> _fonts;

private slots:
    // Runs once before the tests, so the types and fonts are there when the first Scene builds its
    // list. The member keeps the fonts until the test object goes.
    void initTestCase() {
        app::register_qml_types();
        _fonts = std::make_unique<platform::Fonts>();
    }

    void test_101st_line_pushes_out_the_first() {
        Scene s;
        s.fill(List::DEF_MAX_ITEMS);
        QCOMPARE(s.list->count(), 100);
        QCOMPARE(s.list->item_at(0)->nick(), QStringLiteral("v0"));
        // v0 to v99 fill the list, so adding v100 drops v0: v1 moves to index 0 and v100 takes
        // index 99.
        s.list->add_item(line(100));
        QCOMPARE(s.list->count(), 100);
        QCOMPARE(s.list->item_at(0)->nick(), QStringLiteral("v1"));
        QCOMPARE(s.list->item_at(99)->nick(), QStringLiteral("v100"));
        // Restacked from the top, the next position after the last.
        double y = 0;
        for (int i = 0; i < s.list->count(); ++i) {
            QCOMPARE(s.list->item_at(i)->y(), y);
            y += s.list->item_at(i)->height();
        }
        QCOMPARE(s.list->next_item_pos(), y);
        // A null line is ignored: it is not counted and pushes nothing out.
        s.list->add_item(nullptr);
        QCOMPARE(s.list->count(), 100);
    }

    void test_lines_go_with_the_list() {
        // Outlives the inner block on purpose. It turns null only if the message was really
        // destroyed along with the window and the list.
        QPointer<ChatMessage> kept;
        {
            Scene s;
            s.fill(2);
            kept = s.list->item_at(1);
        }
        QVERIFY(kept.isNull());
    }

    void test_clearing_puts_the_next_line_at_the_top() {
        Scene s;
        s.fill(30);
        // Makes sure that 30 lines overflow and the list has scrolled, so the zero offset after
        // clearing shows a reset and not a list that never moved.
        QVERIFY(s.list->offset() < 0);
        s.list->clear_items();
        QCOMPARE(s.list->count(), 0);
        QCOMPARE(s.list->next_item_pos(), 0.0);
        QCOMPARE(s.list->offset(), 0.0);
        s.list->add_item(line(7));
        QCOMPARE(s.list->item_at(0)->y(), 0.0);
        QCOMPARE(s.list->offset(), 0.0);
        QVERIFY(s.list->item_at(0)->visible());
    }

    void test_new_line_wholly_in_view_at_the_bottom_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("0.5") << 0.5;
        QTest::newRow("1") << 1.0;
        QTest::newRow("2") << 2.0;
    }
    void test_new_line_wholly_in_view_at_the_bottom() {
        QFETCH(double, scale);
        Scene s;
        s.list->set_content_scale(scale);
        for (int i = 0; i < 40; ++i) {
            // The word count runs from 1 to 7 and starts over, so the lines differ in height and
            // the bottom is reached by uneven steps.
            s.list->add_item(line(i, 1 + i % 7));
            ChatMessage* last = s.list->item_at(s.list->count() - 1);
            // Lines are laid out in unscaled units: at scale 2 a line is half of DEF_W wide and
            // fills the same width on screen as at scale 1.
            QCOMPARE(last->width(), List::DEF_W / scale);
            // From content to list coordinates: scale first, then add the offset. At scale 2 and
            // offset -150, a line at 100 begins at 50.
            const double top = last->y() * scale + s.list->offset();
            const double bottom = (last->y() + last->height()) * scale + s.list->offset();
            QVERIFY2(top >= 0 && bottom <= s.list->height() + List::VIEW_SLACK,
                     qPrintable(QStringLiteral("line %1 at %2..%3").arg(i).arg(top).arg(bottom)));
            QVERIFY(last->visible());
        }
        // Every line shows exactly when it lies wholly in view.
        for (int i = 0; i < s.list->count(); ++i) {
            ChatMessage* m = s.list->item_at(i);
            const double top = m->y() * scale + s.list->offset();
            const double bottom = (m->y() + m->height()) * scale + s.list->offset();
            QCOMPARE(m->visible(), top >= 0 && bottom <= s.list->height() + List::VIEW_SLACK);
        }
    }

    void test_offset_stays_within_bounds() {
        Scene s;
        s.fill(20);
        // A positive distance moves towards the first line. A million is far more than 20 lines
        // can take, so the result is the bound itself: 0 at the top, and the lowest offset after
        // the opposite scroll.
        s.list->scroll(1e6);
        QCOMPARE(s.list->offset(), 0.0);
        QVERIFY(s.list->item_at(0)->visible());
        s.list->scroll(-1e6);
        QCOMPARE(s.list->offset(), s.lowest_offset());
        QVERIFY(!s.list->item_at(0)->visible());
        QVERIFY(s.list->item_at(19)->visible());
    }

    void test_short_list_stays_at_the_top_after_any_drag() {
        Scene s;
        s.fill(2);
        // The case only holds while two lines fit above the bottom margin. With taller lines the
        // drags below would rightly scroll.
        QVERIFY(s.list->next_item_pos() < s.list->height() - List::BOTTOM_MARGIN);
        s.drag(250, 20);
        QCOMPARE(s.list->offset(), 0.0);
        s.drag(20, 280);
        QCOMPARE(s.list->offset(), 0.0);
        QVERIFY(!s.list->in_touch());
    }

    void test_drag_scrolls_by_the_pointer_a_tap_does_not() {
        Scene s;
        s.fill(30);
        s.list->scroll(1e6); // at the top
        s.drag(250, 150);
        // The content follows the pointer: 250 to 150 is 100 upwards, giving -100. The next drag
        // goes 30 down from there, so -100 + 30 = -70.
        QCOMPARE(s.list->offset(), -100.0);
        s.drag(100, 130);
        QCOMPARE(s.list->offset(), -70.0);
        QTest::mouseClick(&s.window, Qt::LeftButton, {}, s.on_strip(120));
        QCOMPARE(s.list->offset(), -70.0);
        QVERIFY(!s.list->in_touch());
    }

    void test_leaving_the_list_ends_the_drag() {
        Scene s;
        s.fill(30);
        s.list->scroll(1e6);
        QTest::mousePress(&s.window, Qt::LeftButton, {}, s.on_strip(200));
        QTest::mouseMove(&s.window, s.on_strip(150));
        QCOMPARE(s.list->offset(), -50.0);
        // Within 5 of the bottom edge counts as outside.
        QTest::mouseMove(&s.window, s.on_strip(s.list->height() - 2));
        QVERIFY(!s.list->in_touch());
        // The button is still down, but the drag ended at the edge. Coming back does not resume
        // it, so the offset stays at -50 until a new press.
        QTest::mouseMove(&s.window, s.on_strip(100));
        QTest::mouseRelease(&s.window, Qt::LeftButton, {}, s.on_strip(60));
        QCOMPARE(s.list->offset(), -50.0);
    }

    void test_strip_takes_taps_over_the_middle_of_the_lines() {
        Scene s;
        auto* m =
            new ChatMessage(QStringLiteral("v"), QStringLiteral("v"),
                            QStringLiteral("<a href=\"#\">%1</a>").arg(QStringLiteral("mm ").repeated(30)),
                            false, List::DEF_W);
        s.list->add_item(m);
        // The first m is the first letter of the link, so the target found there is the link's
        // own.
        kit::TextTarget* link =
            m->text_block()->target_at(int(m->text_block()->text().indexOf(QLatin1Char('m'))));
        QVERIFY(link);
        QSignalSpy taps(link, &kit::TextTarget::tapped);
        // The click height is the middle of the first row, which the link's 30 repeated words are
        // meant to fill past the strip's left edge. Both clicks are therefore over link text, and
        // only the strip can make the difference.
        const QTextLine first = m->text_block()->block()->lineAt(0);
        const double y = first.y() + first.height() / 2;
        const auto at = [&](double fraction) {
            return m->text_block()->mapToScene(QPointF(List::DEF_W * fraction, y)).toPoint();
        };
        QTest::mouseClick(&s.window, Qt::LeftButton, {}, at(0.3));
        QCOMPARE(taps.size(), 1);
        QTest::mouseClick(&s.window, Qt::LeftButton, {}, at(0.5)); // on the strip
        // Still one tap: the strip lies above the lines and keeps the second click from the link.
        QCOMPARE(taps.size(), 1);
        QCOMPARE(s.list->scroller()->x(), List::DEF_W * List::STRIP_X);
        QCOMPARE(s.list->scroller()->width(), List::DEF_W * List::STRIP_W);
    }

    void test_relayout_keeps_the_newest_line_in_view_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("scale");
        QTest::newRow("narrower") << 300.0 << 1.0;
        QTest::newRow("wider") << 900.0 << 1.0;
        QTest::newRow("scaled up") << List::DEF_W << 1.5;
        QTest::newRow("scaled down") << List::DEF_W << 0.5;
    }
    void test_relayout_keeps_the_newest_line_in_view() {
        QFETCH(double, width);
        QFETCH(double, scale);
        Scene s;
        s.fill(30, 6);
        s.list->setWidth(width);
        s.list->set_content_scale(scale);
        // Wrapping and scale change the height of the content, so the old offset would no longer
        // be the bottom. A list that was showing its newest line has to move along with it.
        QVERIFY(s.list->item_at(29)->visible());
        s.list->add_item(line(30, 6));
        QVERIFY(s.list->item_at(30)->visible());
        // Scrolled back to the top, a relayout leaves it there.
        s.list->scroll(1e6);
        s.list->setWidth(width + 50);
        QCOMPARE(s.list->offset(), 0.0);
        QVERIFY(s.list->item_at(0)->visible());
    }

    void test_width_and_height_changes() {
        Scene s;
        s.fill(30);
        const double before = s.list->item_at(29)->height();
        const double offset = s.list->offset();
        s.list->setWidth(300);
        QCOMPARE(s.list->scroller()->x(), 300 * List::STRIP_X);
        QCOMPARE(s.list->item_at(29)->width(), 300.0);
        // At 300 wide the text wraps onto more rows. The taller content is also why the offset
        // must end up lower than before.
        QVERIFY(s.list->item_at(29)->height() > before);
        // Restacked, and still showing the newest line.
        QCOMPARE(s.list->item_at(29)->y(), s.list->next_item_pos() - s.list->item_at(29)->height());
        QVERIFY(s.list->offset() < offset);
        QCOMPARE(s.list->offset(), s.lowest_offset());
        QVERIFY(s.list->item_at(29)->visible());
        // Taller by 100: the bottom lines stay where they were on screen.
        const double bottom = s.list->item_at(29)->mapToScene(QPointF(0, 0)).y();
        s.list->setHeight(s.list->height() + 100);
        QCOMPARE(s.list->scroller()->height(), s.list->height());
        // The lowest offset rises with the height, so 100 more height moves the last line down by
        // 100 and keeps its distance to the lower edge.
        QCOMPARE(s.list->item_at(29)->mapToScene(QPointF(0, 0)).y(), bottom + 100);
        QCOMPARE(s.list->offset(), s.lowest_offset());
    }
};

QTEST_MAIN(TestChatList)
#include "tst_chat_list.moc"
