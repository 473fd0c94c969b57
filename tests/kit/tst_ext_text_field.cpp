// The rich-text block: words within a capacity, line breaking and spacing,
// relayout on a width change, underlines and taps on a stretch's target.
#include "kit/uis/ExtTextField.h"

#include "platform/Fonts.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using kit::ExtTextField;
using kit::TextTarget;

namespace {

// The alpha byte is zero, but QColor(QRgb) ignores it, so comparing with QColor(WHITE) compares
// with an opaque colour.
constexpr QRgb WHITE = 0xFEFEFE;

// Fixes the face and size so that a test names just what it varies. The targets passed in are the
// caller's locals, so the field must not delete them.
void add(ExtTextField& field, const QString& text, TextTarget* target = nullptr, bool bold = false) {
    field.add_text(text, QStringLiteral("Tahoma"), 24, WHITE, target, bold);
}

// Joins without a trailing space: words(3) is "a a a", five characters. The field puts a space
// after each word itself, so the expected texts append one.
QString words(int count, const QString& word = QStringLiteral("a")) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(word);
    return list.join(QLatin1Char(' '));
}

} // namespace

// Each test adds its pieces first and calls render() before it reads text, lines, formats or child
// positions.
class TestExtTextField : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::Fonts> _fonts;

private slots:
    void initTestCase() { _fonts = std::make_unique<platform::Fonts>(); }

    // A word is begun while the count is still below the capacity, and it counts together with the
    // space after it.
    void test_capacity_cuts_between_words_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("shown");
        // Each "a " counts two. The 100th word starts at 198, below 200, and brings the count to
        // 200, so the 101st is not begun.
        QTest::newRow("300 one-letter words: up to the word reaching 200")
            << words(300) << 200 << words(100) + QLatin1Char(' ');
        // "abc " makes 4, below 5, so "defgh " goes in whole and makes 10; "ij" finds the capacity
        // used up.
        QTest::newRow("the word crossing the capacity shows whole")
            << QStringLiteral("abc defgh ij") << 5 << QStringLiteral("abc defgh ");
        // The words are "a", an empty one and "b", each with its space: 2 + 1 + 2 = 5 characters,
        // which leaves room for "later".
        QTest::newRow("two spaces give an empty word")
            << QStringLiteral("a  b") << 200 << QStringLiteral("a  b later ");
        // The space comes on top of the cut word, so 201 characters show for a capacity of 200.
        QTest::newRow("a word longer than the capacity is cut to it")
            << QString(500, QLatin1Char('x')) << 200 << QString(200, QLatin1Char('x')) + QLatin1Char(' ');
    }
    void test_capacity_cuts_between_words() {
        QFETCH(QString, text);
        QFETCH(int, capacity);
        QFETCH(QString, shown);
        ExtTextField field(600, 0, capacity);
        add(field, text);
        // This second piece tells whether capacity is left; it gets in for the two-space row
        // alone.
        add(field, QStringLiteral("later"));
        field.render();
        QCOMPARE(field.text(), shown);
    }

    void test_count_spans_pieces() {
        // A nick's characters count: the second piece starts where the first left off.
        ExtTextField field(600, 0, 11);
        add(field, QStringLiteral("nick:"));
        add(field, QStringLiteral("one two three"));
        field.render();
        QCOMPARE(field.text(), QStringLiteral("nick: one two ")); // 10 before "two", below 11
        // The length includes the spaces: 6 + 4 + 4 = 14, so it can end above the capacity of 11.
        QCOMPARE(field.length(), 14);
    }

    void test_lines_are_spaced_and_height_follows() {
        ExtTextField field(200, 0);
        add(field, words(40, QStringLiteral("word")));
        field.render();
        const QTextLayout* block = field.block();
        // Three lines or more, so that the spacing is checked between lines and not just on the
        // first.
        QVERIFY(block->lineCount() > 2);
        double total = 0;
        for (int i = 0; i < block->lineCount(); ++i) {
            const QTextLine line = block->lineAt(i);
            // The sum must grow before the comparison below: the first baseline lies a full line
            // height plus the gap down, not one ascent.
            total += line.height() + ExtTextField::LINE_GAP;
            QCOMPARE(line.x(), 0.0);
            QCOMPARE(line.y() + line.ascent(), total); // the baseline
            // Half a pixel is allowed for fractional glyph widths.
            QVERIFY(line.naturalTextWidth() <= 200.5);
        }
        // Measured from the last baseline, so the descent of the last line falls within
        // BOTTOM_GAP.
        QCOMPARE(field.height(), total + ExtTextField::BOTTOM_GAP);
    }

    void test_a_long_word_breaks_inside_itself() {
        ExtTextField field(150, 0);
        // With no space to break at, the line must be split between letters to stay within the
        // width.
        add(field, QString(150, QLatin1Char('m')));
        field.render();
        QVERIFY(field.line_count() > 1);
        for (int i = 0; i < field.line_count(); ++i)
            QVERIFY(field.block()->lineAt(i).naturalTextWidth() <= 150.5);
    }

    void test_width_change_lays_out_again() {
        ExtTextField field(600, 0);
        add(field, words(30, QStringLiteral("word")));
        field.render();
        const int lines = field.line_count();
        const double height = field.height();
        // No second render() here: setting the width must redo the lines and the height by itself.
        field.setWidth(200);
        QVERIFY(field.line_count() > lines);
        QVERIFY(field.height() > height);
        // Going back must give the first result exactly, so nothing of the narrow layout may
        // linger.
        field.setWidth(600);
        QCOMPARE(field.line_count(), lines);
        QCOMPARE(field.height(), height);
    }

    void test_formats_follow_pieces() {
        ExtTextField field(600, 0);
        field.add_text(QStringLiteral("nick:"), QStringLiteral("Tahoma"), 24, 0xFF993E);
        add(field, QStringLiteral("bold"), nullptr, true);
        field.render();
        const QTextCharFormat nick = field.format_at(0);
        // The position is looked up in the shown text, because the space added after "nick:" moves
        // "bold" to index 6.
        const QTextCharFormat text = field.format_at(int(field.text().indexOf(QLatin1String("bold"))));
        QCOMPARE(nick.foreground().color(), QColor(0xFF993E));
        QCOMPARE(nick.font().bold(), false);
        QCOMPARE(nick.font().pixelSize(), 24);
        // The face asked for can be mapped to another family, so the expected name comes from the
        // same mapping.
        QCOMPARE(nick.font().family(), platform::Fonts::family(QStringLiteral("Tahoma")));
        QVERIFY(nick.font().kerning());
        QCOMPARE(text.foreground().color(), QColor(WHITE));
        QCOMPARE(text.font().bold(), true);
    }

    void test_underline_only_under_marked_words() {
        ExtTextField field(600, 0);
        // The flag asks for the underline. A piece whose target has it off, or one without a
        // target, gets none.
        TextTarget link(true);
        TextTarget nick(false);
        add(field, QStringLiteral("nick:"), &nick);
        add(field, QStringLiteral("see"));
        add(field, QStringLiteral("the page"), &link);
        field.render();
        const QList<QLineF> lines = field.underlines();
        QCOMPARE(lines.size(), 2); // one a word
        const QTextLine line = field.block()->lineAt(0);
        const int start = int(field.text().indexOf(QLatin1String("the")));
        QCOMPARE(lines[0].x1(), line.cursorToX(start));
        // The text is "nick: see the page ", so the line runs from 10 to 13; position 14 would
        // take in the space.
        QCOMPARE(lines[0].x2(), line.cursorToX(start + 3)); // not the space after
        QCOMPARE(lines[0].y1(), line.y() + line.ascent() + ExtTextField::UNDERLINE_DROP);
    }

    void test_taps_reach_the_target_under_the_glyphs() {
        QQuickWindow window;
        window.resize(640, 200);
        auto* field = new ExtTextField(600, 0, 200, window.contentItem());
        TextTarget nick;
        TextTarget link(true);
        add(*field, QStringLiteral("viewer:"), &nick);
        add(*field, QStringLiteral("plain"));
        add(*field, QStringLiteral("link"), &link);
        field->render();
        window.show();
        QSignalSpy nick_taps(&nick, &TextTarget::tapped);
        QSignalSpy link_taps(&link, &TextTarget::tapped);
        const QTextLine line = field->block()->lineAt(0);
        const double mid_y = line.y() + line.height() / 2;
        // Line coordinates serve as window coordinates here, which holds while the field sits at
        // the window's origin.
        const auto at = [&](const QString& word) {
            const int pos = int(field->text().indexOf(word));
            // One character into the word, so that the point does not fall on the border with the
            // word before.
            return QPoint(int(line.cursorToX(pos + 1)), int(mid_y));
        };
        QTest::mouseClick(&window, Qt::LeftButton, {}, at(QStringLiteral("viewer")));
        // Has no target, so neither spy may count it.
        QTest::mouseClick(&window, Qt::LeftButton, {}, at(QStringLiteral("plain")));
        QTest::mouseClick(&window, Qt::LeftButton, {}, at(QStringLiteral("link")));
        // Past the end of the text: nothing.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(590, int(mid_y)));
        QCOMPARE(nick_taps.size(), 1);
        QCOMPARE(link_taps.size(), 1);
        // Pressed on the nick, released elsewhere: no tap.
        QTest::mousePress(&window, Qt::LeftButton, {}, at(QStringLiteral("viewer")));
        // The count below stays at the one tap from before: press and release must both land on
        // the target.
        QTest::mouseRelease(&window, Qt::LeftButton, {}, at(QStringLiteral("plain")));
        QCOMPARE(nick_taps.size(), 1);
    }

    void test_picture_takes_its_width_in_the_line() {
        ExtTextField field(600, 0);
        add(field, QStringLiteral("before"));
        // Created without a parent; add_img() hands it to the field, which then owns it.
        auto* picture = new QQuickItem;
        field.add_img(picture, 40, 30);
        add(field, QStringLiteral("after"));
        field.render();
        // "before " is 7, the picture stands as one character with no space after it, and "after "
        // is 6.
        QCOMPARE(field.length(), 7 + 1 + 6);
        const QTextLine line = field.block()->lineAt(0);
        // "after" starts at 8, so the picture's own character is at 7.
        const int pic = int(field.text().indexOf(QLatin1String("after"))) - 1;
        QCOMPARE(picture->parentItem(), &field);
        QCOMPARE(picture->parent(), &field); // owned, not only shown
        QCOMPARE(picture->x(), line.cursorToX(pic));
        QVERIFY(line.cursorToX(pic + 1) - line.cursorToX(pic) >= 39.5);
        // The picture's bottom edge rests on the baseline, not on the bottom of the line.
        QCOMPARE(picture->y() + picture->height(), line.y() + line.ascent());
    }
};

QTEST_MAIN(TestExtTextField)
#include "tst_ext_text_field.moc"
