// The description editor: what the field lets the user type and paste, the
// hint, the save on every focus loss, and the field shielded from refreshes
// while the user types, against the stand-in site.
#include "controller/DescriptionCtrl.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"
#include "view/DescriptionView.h"

#include "kit/uis/Button.h"
#include "platform/Event.h"
#include "platform/Stage.h"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>

#include "tst_settings_fixture.h"

using app::BroadcastInfo;
using app::DescriptionCtrl;
using app::DescriptionView;

namespace {

const QString HINT = QStringLiteral("Нажмите, чтобы ввести текст");

// Each character as the keyboard sends it: a key with its text.
void type(QWindow* window, const QString& text) {
    // Return is sent as a real key, because the shell reacts to it. Other characters go as an
    // unknown key that carries its text, so Cyrillic and symbols need no key code or keyboard
    // layout.
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\n'))
            QTest::keyClick(window, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void paste(QWindow* window, const QString& text) {
    // Goes through the real clipboard and the platform's paste shortcut, so the field handles it
    // as it would a user's paste. It replaces whatever the clipboard held.
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(window, QKeySequence::Paste);
}

QString text_of(const DescriptionView* view) {
    // The field is handled as a general item, so its text is read through the property system by
    // name.
    return view->description_txt()->property("text").toString();
}

DescriptionCtrl* editor(const Shell& shell) {
    // Gives null when the root has no description controller or one of another type, so callers
    // use it only while the editor exists.
    return dynamic_cast<DescriptionCtrl*>(shell.root->description_ctrl());
}

// The editor shown, its field focused with the cursor after the description.
DescriptionView* open_at_end(Screens& s) {
    // The order matters: the view is fetched once the screen is active, and End works only after
    // the field has the focus. Without End the typed text could land before the description.
    s.shell.root->activate_description_view();
    DescriptionView* view = editor(s.shell)->description_view();
    view->description_txt()->forceActiveFocus();
    QTest::keyClick(&s.shell.window, Qt::Key_End);
    return view;
}

} // namespace

// All tests share one running site, while each builds its own shell, so what a test leaves on the
// site's side has to be cleared in cleanup().
class TestDescription : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    void cleanup() {
        // Runs after failed tests too, so neither a session nor logged requests carry over into
        // the next one.
        SiteFixture::forget_session();
        _site.site->clear_requests();
    }

    // A forbidden character is dropped by itself and its neighbours stay, so "из-за" becomes
    // "изза" and is not refused whole. Both cases of ё need their own rows because in Unicode they
    // lie outside the ranges А-Я and а-я. Each row is typed first and pasted second, and "kept" is
    // the field's text after both.
    void test_restriction_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("capital Ё") << QStringLiteral("Ёлка") << QString() << QStringLiteral("лка");
        QTest::newRow("small ё") << QStringLiteral("ёжик") << QString() << QStringLiteral("жик");
        QTest::newRow("hyphen") << QStringLiteral("из-за") << QString() << QStringLiteral("изза");
        // Enter ends the typing: the shell takes the focus away.
        QTest::newRow("line break key") << QStringLiteral("ab\ncd") << QString() << QStringLiteral("ab");
        QTest::newRow("quotes typed") << QStringLiteral("\"да\"") << QString() << QStringLiteral("да");
        QTest::newRow("the whole set")
            << QStringLiteral("AZ az,АЯ.ая?!09") << QString() << QStringLiteral("AZ az,АЯ.ая?!09");
        // Six characters go: Ё, the hyphen, the line break, two quotes and ё. Spaces and digits
        // stay, which is why a space is left before the question mark.
        QTest::newRow("mixed paste") << QString() << QStringLiteral("Привет, Ёлка-мир!\n\"ok\" 123 ё?")
                                     << QStringLiteral("Привет, лкамир!ok 123 ?");
        QTest::newRow("line break pasted")
            << QString() << QStringLiteral("первая\r\nвторая") << QStringLiteral("перваявторая");
        // The Hebrew letters go but the space after them stays and now leads the text.
        QTest::newRow("right to left") << QString() << QStringLiteral("שלום abc") << QStringLiteral(" abc");
        // The accent is a code point of its own after "е", so it can be dropped without losing the
        // letter.
        QTest::newRow("combining accent")
            << QString() << QStringLiteral("зе\u0301мля") << QStringLiteral("земля");
        // This character takes two UTF-16 units in a QString. Both have to go, or half of a pair
        // would be left between "a" and "b".
        QTest::newRow("outside the basic plane")
            << QString() << QStringLiteral("a\U0001F600b") << QStringLiteral("ab");
        // The paste is filtered by itself and added at the cursor: "ёще-раз" loses ё and the
        // hyphen, and "щераз" follows "Да, ".
        QTest::newRow("typed then pasted")
            << QStringLiteral("Да, ") << QStringLiteral("ёще-раз") << QStringLiteral("Да, щераз");
    }
    void test_restriction() {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        Shell shell(QSize(960, 640));
        // Declared after the shell, so it is destroyed before the window that holds it. No
        // controller is involved: the filter is tested on the view alone.
        DescriptionView view;
        view.setParentItem(shell.window.contentItem());
        view.resize(960, 640, QStringLiteral("album"));
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        shell.window.requestActivate();
        // Key events reach the field only in an active window, so the test waits for activation
        // before it asks for the focus.
        QVERIFY(QTest::qWaitForWindowActive(&shell.window));
        view.description_txt()->forceActiveFocus();
        QVERIFY(view.description_txt()->hasActiveFocus());
        type(&shell.window, typed);
        if (!pasted.isEmpty())
            paste(&shell.window, pasted);
        QCOMPARE(text_of(&view), kept);
    }

    // The program's own text may hold anything, and the user's edits leave it be.
    void test_program_text_is_shown_as_it_is() {
        Shell shell(QSize(960, 640));
        DescriptionView view;
        view.setParentItem(shell.window.contentItem());
        shell.window.show();
        shell.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&shell.window));
        // Holds Ё, a hyphen, quotes and a line break, all of which the field would refuse from a
        // user.
        const QString stored = QStringLiteral("Ёлка - \"ок\"\nдва");
        view.set_text(stored);
        QCOMPARE(text_of(&view), stored);
        view.description_txt()->forceActiveFocus();
        QTest::keyClick(&shell.window, Qt::Key_End);
        type(&shell.window, QStringLiteral("-ё!"));
        // Of "-ё!" only the exclamation mark passes, and the forbidden characters already in the
        // text are not swept out by the edit.
        QCOMPARE(text_of(&view), stored + QStringLiteral("!"));
        QTest::keyClick(&shell.window, Qt::Key_Home);
        paste(&shell.window, QStringLiteral("Ёж: "));
        // The paste at the start keeps only "ж ": Ё and the colon are dropped.
        QCOMPARE(text_of(&view), QStringLiteral("ж ") + stored + QStringLiteral("!"));
    }

    void test_layout_data() { add_layout_rows(); }
    void test_layout() {
        const auto [size, w, h, s, album] = layout_case();
        Shell shell(size);
        DescriptionView view;
        view.setParentItem(shell.window.contentItem());
        // A turn of the phone before: the last size decides.
        view.resize(h, w, shape(!album));
        // The first call used swapped sides and the opposite shape, so a value kept from it would
        // show up in the checks below.
        view.resize(w, h, shape(album));
        const QRectF field = scene_rect(view.description_txt());
        QCOMPARE(field.x(), 20 * s);
        QCOMPARE(field.y(), 100 * s);
        // The position scales with s, but the size comes from the window alone: at 960 by 640 the
        // field is 920 wide and 300 high whatever the scale.
        QCOMPARE(field.width(), w - 40);
        QCOMPARE(field.height(), h / 2 - 20);
        const QFont font = view.description_txt()->property("font").value<QFont>();
        // Pixel sizes are whole numbers, so the scaled size is rounded down: a scale of 0.7 gives
        // 22.4 and a font of 22.
        QCOMPARE(font.pixelSize(), int(std::floor(32 * s)));
        QCOMPARE(view.description_txt()->property("color").value<QColor>(), QColor(0x99, 0x99, 0x99));
        check_header(view.back_btn(), view.bg(), album, s, 100);
        QCOMPARE(view.back_btn()->mode(), app::BackMode::TO_SETT);
        QVERIFY(!view.ok_btn()->isVisible());
    }

    // Focus in and out without typing: the empty description is saved and the hint comes back.
    void test_hint_and_the_save_of_an_empty_field() {
        Screens s(_site);
        QVERIFY(s.start());
        BroadcastInfo::description = QString();
        BroadcastInfo::save();
        // The save that empties the description is waited for and then cleared from the log, so
        // the wait further down can only be met by the save from the focus loss.
        QVERIFY(s.wait_saves(1));
        _site.site->clear_requests();

        s.shell.root->activate_description_view();
        DescriptionView* view = editor(s.shell)->description_view();
        QCOMPARE(text_of(view), HINT);
        // The hint sits in the field as its text, so is_empty() has to tell it from a description;
        // a plain check for an empty string would say no here.
        QVERIFY(editor(s.shell)->is_empty());
        view->description_txt()->forceActiveFocus();
        QCOMPARE(text_of(view), QString());
        s.shell.root->stage()->clear_focus();
        QVERIFY(s.wait_saves(1));
        // What is sent is the empty description; the hint must not reach the site as if the user
        // had typed it.
        QCOMPARE(_site.site->requests().last().params.value(QStringLiteral("description")).toString(),
                 QString());
        QCOMPARE(text_of(view), HINT);
    }

    // Typed text is saved on the focus loss, once; a refresh while typing leaves the field alone.
    void test_typing_is_saved_and_shielded_from_refreshes() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_description_view();
        DescriptionView* view = editor(s.shell)->description_view();
        QCOMPARE(text_of(view), QStringLiteral("Смотрим закат"));
        view->description_txt()->forceActiveFocus();
        QTest::keyClick(&s.shell.window, Qt::Key_End);
        // The field takes " и рассвет" from this, as ё and the hyphen are dropped.
        type(&s.shell.window, QStringLiteral(" и ё-рассвет"));
        QVERIFY(_site.site->set_sync_member(DEMO, QStringLiteral("description"), QStringLiteral("Издалека")));
        // Waits until the program has the new description. Only then does the next check prove
        // that the field was shielded and not just that the refresh was late.
        QTRY_COMPARE(BroadcastInfo::description.value_or(QString()), QStringLiteral("Издалека"));
        QCOMPARE(text_of(view), QStringLiteral("Смотрим закат и рассвет"));
        s.shell.root->stage()->clear_focus();
        QVERIFY(s.wait_saves(1));
        // The user's text wins over "Издалека", which came in while the field was being edited.
        QCOMPARE(s.site_record().value(QStringLiteral("description")).toString(),
                 QStringLiteral("Смотрим закат и рассвет"));
        QCOMPARE(text_of(view), QStringLiteral("Смотрим закат и рассвет"));
        // Following the broadcast again.
        QVERIFY(_site.site->set_sync_member(DEMO, QStringLiteral("description"), QStringLiteral("Снова")));
        // With the focus gone and the text saved, a new description from the site reaches the
        // field again.
        QTRY_COMPARE(text_of(view), QStringLiteral("Снова"));
        // Still one save: text put in the field by a refresh is shown and not sent back.
        QCOMPARE(s.saves(), 1);
    }

    // A focus loss while another request runs saves nothing and keeps the text.
    void test_focus_loss_while_a_request_runs() {
        Screens s(_site);
        QVERIFY(s.start());
        DescriptionView* view = open_at_end(s);
        type(&s.shell.window, QStringLiteral("!"));
        // The held reply keeps the first save running for as long as the test needs. Its arrival
        // is awaited before the focus is dropped, so the focus loss surely falls within the
        // request.
        _site.site->stall_next(SAVE);
        BroadcastInfo::save(); // another screen's
        QTRY_COMPARE(s.saves(), 1);
        s.shell.root->stage()->clear_focus();
        _site.site->release_stalled();
        QVERIFY(s.wait_saves(1));
        // An unwanted second save would arrive late, so the count is checked again after a pause.
        QTest::qWait(200);
        QCOMPARE(s.saves(), 1);
        QCOMPARE(text_of(view), QStringLiteral("Смотрим закат!"));
    }

    // Ten thousand characters are the site's to refuse: its message shows and its description comes back.
    void test_refused_description_is_put_back() {
        Screens s(_site);
        QVERIFY(s.start());
        DescriptionView* view = open_at_end(s);
        // U+0430 is the letter "а", which the field accepts, so all 10000 characters get through
        // to the site. The 13 added in the next line is the length of "Смотрим закат".
        paste(&s.shell.window, QString(10000, QChar(0x430)));
        QCOMPARE(text_of(view).size(), 13 + 10000);
        s.shell.root->stage()->clear_focus();
        QVERIFY(s.wait_saves(1));
        QCOMPARE(s.shell.shown_error(), QStringLiteral("Обращение может быть не больше 300 символов."));
        // The refusal undoes the edit in the field as well, so the screen and the site's record
        // agree again.
        QCOMPARE(text_of(view), QStringLiteral("Смотрим закат"));
        QCOMPARE(s.site_record().value(QStringLiteral("description")).toString(),
                 QStringLiteral("Смотрим закат"));
    }

    void test_back_leads_to_the_settings() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_description_view();
        DescriptionView* view = editor(s.shell)->description_view();
        s.click(view->back_btn());
        QCOMPARE(s.shell.root->current_controller(), s.shell.root->sett_ctrl());
        // The field was never focused here, so there is no focus loss and nothing to save.
        QCOMPARE(s.saves(), 0);
    }

    // Leaving while typing: the field loses the focus as the screen goes, and what was typed is saved.
    void test_back_while_typing_keeps_the_text() {
        Screens s(_site);
        QVERIFY(s.start());
        DescriptionView* view = open_at_end(s);
        type(&s.shell.window, QStringLiteral(" у моря"));
        s.click(view->back_btn());
        QCOMPARE(s.shell.root->current_controller(), s.shell.root->sett_ctrl());
        // The click changes the screen at once, but the save runs on after it, so the record may
        // be read only when that save has arrived.
        QVERIFY(s.wait_saves(1));
        QCOMPARE(s.site_record().value(QStringLiteral("description")).toString(),
                 QStringLiteral("Смотрим закат у моря"));
    }

    // At exit the editor goes with its field still focused: its going sends nothing.
    void test_exit_with_the_field_focused() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_description_view();
        DescriptionView* view = editor(s.shell)->description_view();
        view->description_txt()->forceActiveFocus();
        type(&s.shell.window, QStringLiteral("x"));
        // Sends the stage's own exit event, so the shell's real shutdown path runs while the typed
        // "x" is still unsaved.
        platform::Event exiting(platform::Stage::EXITING);
        s.shell.stage.dispatch_event(exiting);
        QCOMPARE(s.shell.exits, 1);
        QVERIFY(!s.shell.root->description_ctrl());
        QVERIFY(!s.shell.root->sett_ctrl() && !s.shell.root->rubrics_ctrl());
        QVERIFY(!s.shell.root->current_controller());
        // An update after the controllers are gone must not reach one of them or start a save.
        BroadcastInfo::notify_update();
        QTest::qWait(200);
        QCOMPARE(s.saves(), 0);
    }

    // Drawn on screen while live, in both shapes: the description shows in the field.
    void test_look_data() { add_look_rows(); }
    void test_look() {
        QFETCH(QSize, size);
        Screens s(_site, size);
        QVERIFY(s.start());
        s.shell.root->activate_description_view();
        DescriptionView* view = editor(s.shell)->description_view();
        const QImage image = s.look(QStringLiteral("description"));
        // Clipped to the image, since a pixel outside it can't be read.
        const QRect field = scene_rect(view->description_txt()).toAlignedRect().intersected(image.rect());
        int inked = 0;
        // Counts dark pixels in the field's top left 300 by 60. The text colour 0x999999 has a
        // lightness of 153, below the limit of 200, so the letters count while a light background
        // does not. More than 50 of the 18000 pixels is enough to show that text was drawn, with
        // no need to match its exact shape.
        for (int y = field.top(); y < field.top() + 60; ++y)
            for (int x = field.left(); x < field.left() + 300; ++x)
                inked += image.pixelColor(x, y).lightness() < 200 ? 1 : 0;
        QVERIFY2(inked > 50, qPrintable(QString::number(inked)));
    }

private:
    SiteFixture _site;
};

// The tests open windows and use the clipboard, so they need a GUI application object.
QTEST_MAIN(TestDescription)
#include "tst_description.moc"
