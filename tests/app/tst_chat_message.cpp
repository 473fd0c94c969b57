// A chat line: reading its markup, the pieces and styles it shows, the
// relayout on a width change, and which links a tap opens.
#include "QmlTypes.h"
#include "utils/uis/ChatMessage.h"

#include "kit/uis/ExtTextField.h"
#include "platform/Fonts.h"

#include <QDesktopServices>
#include <QQuickWindow>
#include <QTest>
#include <memory>

using app::ChatMarkup;
using app::ChatMessage;
using Piece = ChatMarkup::Piece;
using Pieces = std::vector<Piece>;

// Needed for the table column of pieces: test data is stored as variants, and QFETCH gets the
// vector back by its meta type. It has to stand at global scope, so it cannot move into the
// unnamed namespace below.
Q_DECLARE_METATYPE(Pieces)

namespace {

Piece text(const QString& t) {
    return Piece{ChatMarkup::Kind::TEXT, t, {}};
}
Piece smiley(const QString& t) {
    return Piece{ChatMarkup::Kind::SMILEY, t, {}};
}
Piece link_to(const QString& t, const QString& href) {
    return Piece{ChatMarkup::Kind::LINK, t, href};
}

// Where a tap on a link would go, instead of a browser.
class Opened : public QObject {
    Q_OBJECT
public:
    // Keeps the addresses in the order they were opened; the link test compares only how many
    // there are.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this by the name "open" given to setUrlHandler, so it must remain a
    // slot with that name and a single QUrl argument; a rename would compile and then record
    // nothing.
    void open(const QUrl& url) { urls.append(url); }
};

// The middle of the first glyph of a word, in the window.
QPoint glyph_of(const ChatMessage& message, const QString& word) {
    const kit::ExtTextField* block = message.text_block();
    // Takes the first occurrence in the whole line, nick included, so the word asked for must not
    // also be part of the nick.
    const int pos = int(block->text().indexOf(word));
    const QTextLine line = block->block()->lineForTextPosition(pos);
    // cursorToX gives the left edge of the glyph; two pixels more put the point inside it, and
    // half the line height keeps it clear of the neighbouring lines.
    const QPointF local(line.cursorToX(pos) + 2, line.y() + line.height() / 2);
    return block->mapToScene(local).toPoint();
}

} // namespace

class TestChatMessage : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::Fonts> _fonts;

private slots:
    void initTestCase() {
        app::register_qml_types();
        _fonts = std::make_unique<platform::Fonts>();
    }

    // Each row gives the markup, whether it can be read at all, and the pieces expected. In rows
    // that are not well-formed the empty piece list is only a filler, since the test compares
    // pieces only when a value came back.
    void test_reads_the_fragment_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("well_formed");
        QTest::addColumn<Pieces>("pieces");
        // White space at the ends of a piece is dropped: "hi " is read as "hi" and " there" as
        // "there".
        QTest::newRow("text, smiley, text") << QStringLiteral("hi <img src=\"s.gif\" alt=\":)\"/> there")
                                            << true << Pieces{text("hi"), smiley(":)"), text("there")};
        // An image with a missing or empty alt yields no piece, yet it still divides the text, so
        // "a" and "b" stay two pieces.
        QTest::newRow("smiley without alt") << QStringLiteral("a<img src=\"s.gif\"/>b<img alt=\"\"/>") << true
                                            << Pieces{text("a"), text("b")};
        // Inside a link the text of nested elements counts: "the " and the bold "page" join into
        // one piece, "the page".
        QTest::newRow("link") << QStringLiteral("see <a href=\"http://x.test/p\">the <b>page</b></a>") << true
                              << Pieces{text("see"), link_to("the page", "http://x.test/p")};
        QTest::newRow("other elements show nothing, not even their text")
            << QStringLiteral("a <b>bold</b> <script>alert(1)</script> <i><img alt=\"x\"/></i> z") << true
            << Pieces{text("a"), text("z")};
        QTest::newRow("white space alone is no node") << QStringLiteral("  \n ") << true << Pieces{};
        QTest::newRow("empty") << QString() << true << Pieces{};
        // Character references and CDATA run together with the text around them into one piece,
        // and tags inside CDATA stay literal characters.
        QTest::newRow("entities and CDATA are text")
            << QStringLiteral("1 &lt; 2 &amp; <![CDATA[<b>raw</b>]]>") << true
            << Pieces{text("1 < 2 & <b>raw</b>")};
        QTest::newRow("comments and instructions split text, show nothing")
            << QStringLiteral("a<!-- c -->b<?pi x?>") << true << Pieces{text("a"), text("b")};
        QTest::newRow("unbalanced") << QStringLiteral("a <b>b") << false << Pieces{};
        QTest::newRow("stray end tag") << QStringLiteral("a</b>") << false << Pieces{};
        // Inside a wrapping line element these tags would balance but leave two roots, so counting
        // open and closed tags is not enough to refuse them.
        QTest::newRow("closing the reader's root early")
            << QStringLiteral("a</line><line>b") << false << Pieces{};
        // XML predefines only amp, lt, gt, quot and apos; the other names known from HTML are
        // errors here.
        QTest::newRow("undeclared entity") << QStringLiteral("&nbsp;") << false << Pieces{};
        QTest::newRow("declaration inside")
            << QStringLiteral("<!DOCTYPE x [<!ENTITY e \"boom\">]>&e;") << false << Pieces{};
        QTest::newRow("bare ampersand") << QStringLiteral("fish & chips") << false << Pieces{};
        // Plain letters are well-formed, so only the length, one character over the limit, can
        // make this row fail.
        QTest::newRow("too long") << QString(ChatMarkup::MAX_CHARS + 1, QLatin1Char('a')) << false
                                  << Pieces{};
    }
    void test_reads_the_fragment() {
        QFETCH(QString, content);
        QFETCH(bool, well_formed);
        QFETCH(Pieces, pieces);
        const std::optional<Pieces> read = ChatMarkup::read(content);
        // No value means unreadable markup, while an empty vector means readable markup with
        // nothing to show; the two must not be confused.
        QCOMPARE(read.has_value(), well_formed);
        if (read)
            QCOMPARE(*read, pieces);
    }

    void test_shows_pieces_separated_by_single_spaces_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");
        // The nick part "bob: " and each piece are followed by one space, which explains both the
        // two spaces after the colon and the one at the end.
        QTest::newRow("text, smiley, text")
            << QStringLiteral("hi <img alt=\":)\"/> there") << QStringLiteral("bob:  hi :) there ");
        // An image that yields no piece must not leave its separating space behind either.
        QTest::newRow("smiley without alt")
            << QStringLiteral("hi <img src=\"a.gif\"/> there") << QStringLiteral("bob:  hi there ");
        QTest::newRow("bold element") << QStringLiteral("a <b>hidden</b> z") << QStringLiteral("bob:  a z ");
        QTest::newRow("not well-formed: the nick alone")
            << QStringLiteral("a <b>b") << QStringLiteral("bob:  ");
    }
    void test_shows_pieces_separated_by_single_spaces() {
        QFETCH(QString, content);
        QFETCH(QString, shown);
        const ChatMessage message(QStringLiteral("bob"), QStringLiteral("bob"), content, false, 600);
        QCOMPARE(message.text_block()->text(), shown);
    }

    void test_caps_at_200_characters_nick_included() {
        // All 300 words form a single text piece, so the cut has to fall between words inside a
        // piece, not just between pieces.
        QStringList words;
        for (int i = 0; i < 300; ++i)
            words.append(QStringLiteral("w"));
        const ChatMessage message(QStringLiteral("bob"), QStringLiteral("bob"), words.join(QLatin1Char(' ')),
                                  false, 600);
        // "bob: " and its space take 6; each word and space 2: the word reaching 200 is the 97th.
        const QString shown = message.text_block()->text();
        QCOMPARE(shown,
                 QStringLiteral("bob:  ") + words.mid(0, 97).join(QLatin1Char(' ')) + QLatin1Char(' '));
        // After 96 words the line has 6 + 96 * 2 = 198 characters, still below the limit, so one
        // more word is added whole and brings it to 200.
        QVERIFY(message.text_block()->length() >= ChatMessage::MAX_CHAR_COUNT);
    }

    // The owner's line differs from a viewer's in three ways: the colour of the nick, bold text,
    // and a nick that does not react to a tap.
    void test_styles_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QRgb>("nick_colour");
        QTest::addColumn<bool>("text_bold");
        QTest::addColumn<bool>("nick_tappable");
        QTest::newRow("viewer") << false << ChatMessage::VIEWER_NICK_COLOUR << false << true;
        QTest::newRow("owner") << true << ChatMessage::OWNER_NICK_COLOUR << true << false;
    }
    void test_styles() {
        QFETCH(bool, owner);
        QFETCH(QRgb, nick_colour);
        QFETCH(bool, text_bold);
        QFETCH(bool, nick_tappable);
        const ChatMessage message(QStringLiteral("bob"), QStringLiteral("bob"),
                                  QStringLiteral("word <img alt=\";)\"/> <a href=\"http://x.test/\">go</a>"),
                                  owner, 600);
        const kit::ExtTextField* block = message.text_block();
        const QString shown = block->text();
        // The block shows "bob:  word ;) go ", so the three positions are 6, 11 and 14, and
        // position 0 used below lies in the nick.
        const int word = int(shown.indexOf(QLatin1String("word")));
        const int smile = int(shown.indexOf(QLatin1String(";)")));
        const int go = int(shown.indexOf(QLatin1String("go")));
        QCOMPARE(block->format_at(0).foreground().color(), QColor(nick_colour));
        // Holds for both rows: the owner's bold applies to the text, not to the nick.
        QCOMPARE(block->format_at(0).font().bold(), false);
        QCOMPARE(block->target_at(0) != nullptr, nick_tappable);
        // A smiley is styled like the words around it and is no tap target.
        for (int pos : {word, smile}) {
            QCOMPARE(block->format_at(pos).foreground().color(), QColor(ChatMessage::TEXT_COLOUR));
            QCOMPARE(block->format_at(pos).font().bold(), text_bold);
            QCOMPARE(block->target_at(pos), nullptr);
        }
        QCOMPARE(block->format_at(go).foreground().color(), QColor(ChatMessage::LINK_COLOUR));
        // A link keeps its normal weight even in the owner's line, where the words around it are
        // bold.
        QCOMPARE(block->format_at(go).font().bold(), false);
        QVERIFY(block->target_at(go) && block->target_at(go)->underline());
        // In a viewer's line both nick and link can be tapped, but only the link is underlined.
        QCOMPARE(block->underlines().size(), 1);
        QCOMPARE(block->format_at(0).font().family(), platform::Fonts::family(ChatMessage::FONT));
        QCOMPARE(block->format_at(0).font().pixelSize(), 24);
    }

    void test_width_change_lays_out_again() {
        ChatMessage message(QStringLiteral("bob"), QStringLiteral("bob"),
                            QStringLiteral("one two three four five six seven eight nine ten"), false, 600);
        QCOMPARE(message.text_block()->width(), 600 - ChatMessage::TEXT_INSET);
        QCOMPARE(message.height(), message.text_block()->height());
        const double height = message.height();
        // Ten words that are given 600 at first must wrap into more lines at 150, which is what
        // makes the height grow below.
        message.setWidth(150);
        QCOMPARE(message.text_block()->width(), 150 - ChatMessage::TEXT_INSET);
        QVERIFY(message.height() > height);
        QCOMPARE(message.height(), message.text_block()->height());
        message.setHeight(5); // follows the block, not the caller
        QCOMPARE(message.height(), message.text_block()->height());
    }

    // A link opens only with an http or https scheme and a host; the scheme's case does not
    // matter.
    void test_only_web_links_open_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opens");
        QTest::newRow("http") << QStringLiteral("http://x.test/page") << true;
        QTest::newRow("https") << QStringLiteral("HTTPS://x.test/") << true;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        // The leading space must not change the verdict on the scheme that follows it.
        QTest::newRow("javascript, spaced") << QStringLiteral(" javascript:alert(1)") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("no host") << QStringLiteral("http:///x") << false;
        QTest::newRow("relative") << QStringLiteral("/user/x") << false;
        QTest::newRow("none") << QString() << false;
    }
    void test_only_web_links_open() {
        QFETCH(QString, href);
        QFETCH(bool, opens);
        // The rule is checked on its own first, then through a real click, so a message that
        // skipped the rule would still be caught.
        QCOMPARE(ChatMarkup::may_open(href), opens);
        Opened opened;
        // The refused schemes get a handler too: if such a link did open, it would be recorded
        // here instead of starting a program on the machine.
        for (const char* scheme : {"http", "https", "javascript", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened, "open");
        QQuickWindow window;
        window.resize(640, 200);
        // Not deleted here: the window's content item is passed as the parent and owns it.
        auto* message = new ChatMessage(QStringLiteral("bob"), QStringLiteral("bob"),
                                        QStringLiteral("<a href=\"%1\">there</a>").arg(href.toHtmlEscaped()),
                                        false, 600, window.contentItem());
        window.show();
        QTest::mouseClick(&window, Qt::LeftButton, {}, glyph_of(*message, QStringLiteral("there")));
        // The handlers come off before the comparison, because a failing QCOMPARE returns at once
        // and would leave them registered for an object that is gone.
        for (const char* scheme : {"http", "https", "javascript", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(opened.urls.size(), opens ? 1 : 0);
    }
};

// The moc output is included after this line because classes with Q_OBJECT are defined in this
// source file rather than in a header.
QTEST_MAIN(TestChatMessage)
#include "tst_chat_message.moc"
