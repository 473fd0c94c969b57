// The chat panel: the sheet in both layouts, the input line's placement,
// shrinking, the chat events, and, against the stand-in site after a real
// login, lines from a viewer and back from the owner, addressing a viewer
// and blacklisting one through both dialogs.
#include "controller/ChatCtrl.h"
#include "controller/VideoCtrl.h"
#include "controller/data/AppDataProvider.h"
#include "controller/data/IProviderObserver.h"
#include "dialogs/ConfirmDlg.h"
#include "model/BroadcastApi.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "utils/uis/ChatMessage.h"
#include "utils/uis/LabledBtn.h"
#include "utils/uis/List.h"
#include "view/ChatView.h"
#include "view/VideoView.h"

#include "devsite/rtmp/ChatApp.h"
#include "kit/layout/Layouts.h"
#include "kit/uis/Button.h"
#include "kit/uis/ExtTextField.h"
#include "platform/rtmp/NetStatusEvent.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "Shell.h"
#include "SiteFixture.h"

using app::ChatCtrl;
using app::ChatEvent;
using app::ChatMessage;
using app::ChatModel;
using app::ChatView;
using app::ConfirmDlg;
using kit::Layouts;
using platform::amf::Value;

namespace {

// Maps the item's own rectangle into window coordinates, so position, parents and any scaling are
// already counted and the centre can be used directly as a mouse position.
QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What the broadcast screen does with the panel: on a change of the video
// provider while broadcasting, the sheet follows chat_opened.
class Screen : public app::IProviderObserver {
public:
    // The view is borrowed, not owned: the observer has to be taken off the provider before the
    // controller holding the view goes, as cleanupTestCase() does.
    explicit Screen(ChatView* view) : _view(view) {}
    // Copies the provider's flag and keeps no state here, so repeated notifications with an
    // unchanged flag set the same value again.
    void handle_change() override { _view->set_opened(app::AppDataProvider::video().chat_opened); }

private:
    ChatView* _view;
};

// The panel laid out as the broadcast screen lays it out on a stage of this size.
void lay_out(ChatView* view, double width, double height) {
    // A square stage counts as portrait, because album needs the width to be strictly greater. At
    // 960x640 the panel is 512 high with margins of 20; at 640x960 it is 480 high with margins of
    // 10.
    const bool album = width > height;
    const double panel_h = album ? height * 0.8 : height / 2;
    const double margin = album ? 20 : 10;
    // The panel is flush with the bottom of the stage: at 960x640 it starts at y = 640 - 512 =
    // 128. Positions of its parts below are relative to the panel, not the stage.
    view->setPosition(QPointF(0, height - panel_h));
    view->bg()->setSize(QSizeF(width, panel_h));
    // The input line is 58 high and ends 12 above the panel's bottom. For a panel of 512 its y is
    // 442. This has to precede the list's height, which is read from the input line's y.
    view->set_input_area(QRectF(margin, panel_h - 12 - 58, width - 2 * margin, 58));
    view->output()->setY(50);
    view->output()->setWidth(width - 2 * margin);
    // The list fills the space between y = 50 and the input line: 442 - 50 = 392 in the 960x640
    // layout. With an old input position the list would overlap the line or stop short of it.
    view->output()->setHeight(view->input()->y() - 50);
    view->close_btn()->setPosition(QPointF((width - view->close_btn()->width()) / 2, 0));
    // The open button sits on the panel's bottom edge and the close button on its top edge, both
    // centred across the width.
    view->open_btn()->setPosition(
        QPointF((width - view->open_btn()->width()) / 2, panel_h - view->open_btn()->height()));
}

// Builds the object a chat line arrives as: the fields sit inside id0, and the line starts as a
// viewer's. Passing false for with_id0 leaves an empty object, which the controller must ignore.
Value line_object(const QString& nick, const QString& login, const QString& text, bool with_id0 = true) {
    Value id0 = Value::object();
    id0.append("text", text);
    id0.append("owner", false);
    id0.append("nick", nick);
    id0.append("login", login);
    Value object = Value::object();
    if (with_id0)
        object.append("id0", std::move(id0));
    // id0 has been moved into the object by now, so a test that needs another field value changes
    // it through find("id0") on the result.
    return object;
}

// ORBEL_GRAB_DIR=folder keeps grabs of the panel for a person to look at.
void keep(QQuickWindow& window, const QString& name) {
    const QString dir = qEnvironmentVariable("ORBEL_GRAB_DIR");
    if (!dir.isEmpty())
        window.grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Puts an event straight into the shared model, without the server. Listeners run inside the call,
// which is why callers check the list or the input text on the next line without waiting.
void raise(const QString& type, Value mess = {}) {
    ChatEvent event(type, std::move(mess));
    ChatModel::inst()->dispatch_event(event);
}

} // namespace

// One site, one login and one controller serve all the cases, so what a case leaves behind
// matters: init() restores the layout and empties the panel, and cases that wait on a real chat
// connection disconnect at their end.
class TestChatPanel : public QObject {
    Q_OBJECT

    SiteFixture _site;
    // Members go in reverse order of declaration: the observer before the controller whose view it
    // points to, then the shell with the window, and the site after them.
    std::unique_ptr<Shell> _shell;
    std::unique_ptr<ChatCtrl> _ctrl;
    std::unique_ptr<Screen> _screen;
    QString _room;

    // Needs the controller, so this and the helpers built on it work from initTestCase() until
    // cleanupTestCase() resets _ctrl.
    ChatView* view() const { return _ctrl->chat_view(); }
    app::List* list() const { return view()->output(); }
    devsite::Site& site() { return *_site.site; }

    // The stage takes its new size before the panel is laid out, and both get the same numbers.
    // The view itself does not choose the panel's geometry here; lay_out() does.
    void turn(int width, int height) {
        _shell->stage.set_size(width, height);
        lay_out(view(), width, height);
    }
    // Sends a real mouse click to the window at the item's centre, so whatever lies on top there
    // receives it. A hidden or covered button therefore fails the test instead of being triggered
    // directly.
    void click(const QQuickItem* item) {
        QTest::mouseClick(&_shell->window, Qt::LeftButton, {}, scene_rect(item).center().toPoint());
    }
    // Key events go to the item with active focus, hence the focus call first. Characters pass
    // through toLatin1(), which gives 0 outside Latin-1, so Cyrillic text has to be set with
    // set_input_text() instead.
    void type(const QString& text) {
        view()->input_fld()->forceActiveFocus();
        for (QChar c : text)
            QTest::keyClick(&_shell->window, c.toLatin1());
    }
    // The first glyph of a line's nick, in the window.
    QPoint nick_of(const ChatMessage* m) const {
        // The nick opens the line, so 3 pixels from the left edge at half the height of the first
        // text line falls on it. Taking the first line keeps the point right when a long message
        // wraps.
        const QTextLine first = m->text_block()->block()->lineAt(0);
        return m->text_block()->mapToScene(QPointF(3, first.y() + first.height() / 2)).toPoint();
    }
    // Null for an empty list. The cases use the result without a check, so they must first make
    // sure that a line was added.
    ChatMessage* last_line() const {
        return list()->count() ? list()->item_at(list()->count() - 1) : nullptr;
    }
    // The login doubles as the nick, which is why a line from "vasya" is expected to begin with
    // "vasya:". The result tells whether the site accepted the message; the line itself arrives
    // later.
    bool said(const QString& login, const QString& text) {
        return site().say_in_chat(QStringLiteral("demo"), login, login, text);
    }
    // Picks the blacklist requests out of everything the site has recorded. The record runs across
    // cases, so a case that counts them calls clear_requests() first.
    QList<devsite::Site::Request> ignores() const {
        QList<devsite::Site::Request> list;
        for (const auto& r : _site.site->requests())
            if (r.command == QLatin1String("orbel.user.ignore"))
                list.append(r);
        return list;
    }

private slots:
    // The order matters: the site runs before the login, and the login comes before the broadcast
    // lookup that supplies the chat data. The controller is made after those answers are in.
    void initTestCase() {
        QVERIFY(_site.start());
        _shell = std::make_unique<Shell>(QSize(960, 640));
        _shell->window.show();
        QVERIFY(_site.log_in());
        app::BroadcastApi* lookup = app::ApiModel::broadcast_api();
        lookup->update();
        // The lookup answers asynchronously. The waiting check keeps the event loop running until
        // the chat data is there, and the broadcast id is read after that.
        QTRY_VERIFY(lookup->chat().has_value());
        _room = QStringLiteral("chat/%1").arg(app::BroadcastInfo::id);
        _ctrl = std::make_unique<ChatCtrl>();
        // The panel gets the stage root as its parent item, so that it is drawn in the window and
        // can be reached by the mouse and keyboard events the cases send.
        view()->setParentItem(_shell->stage.root());
        _screen = std::make_unique<Screen>(view());
        app::AppDataProvider::video().add_observer(_screen.get());
        turn(960, 640);
    }
    // The observer is removed while it and the view still exist. Resetting the controller first
    // would leave the provider with an observer pointing to a deleted view.
    void cleanupTestCase() {
        app::AppDataProvider::video().remove_observer(_screen.get());
        _ctrl.reset();
        SiteFixture::forget_session();
    }
    // Each case starts in landscape with an empty list and input line. maximize() undoes a
    // minimize that an earlier case left in force and does nothing otherwise.
    void init() {
        turn(960, 640);
        _ctrl->clear();
        view()->maximize();
    }

    void test_sheet_visibility_data() {
        QTest::addColumn<QSize>("stage");
        QTest::addColumn<bool>("opened");
        // The order of the five flags must match the list built in the test. In portrait neither
        // button nor background is shown and the opened flag changes nothing visible; pausing is
        // refused in one combination, landscape with the sheet open.
        QTest::addColumn<QList<bool>>("shown"); // open button, background, close button, input, list
        QTest::addColumn<bool>("can_pause");
        QTest::newRow("landscape, closed")
            << QSize(960, 640) << false << QList<bool>{true, false, false, false, false} << true;
        QTest::newRow("landscape, opened")
            << QSize(960, 640) << true << QList<bool>{false, true, true, true, true} << false;
        QTest::newRow("portrait, closed")
            << QSize(640, 960) << false << QList<bool>{false, false, false, true, true} << true;
        QTest::newRow("portrait, opened")
            << QSize(640, 960) << true << QList<bool>{false, false, false, true, true} << true;
    }
    void test_sheet_visibility() {
        QFETCH(QSize, stage);
        QFETCH(bool, opened);
        QFETCH(QList<bool>, shown);
        QFETCH(bool, can_pause);
        turn(stage.width(), stage.height());
        // isVisible() also depends on the parents, so with a hidden panel all five flags would be
        // false whatever the sheet's state.
        view()->setVisible(true);
        view()->set_opened(opened);
        QCOMPARE(view()->opened(), opened);
        const QList<bool> now{view()->open_btn()->isVisible(), view()->bg()->isVisible(),
                              view()->close_btn()->isVisible(), view()->input()->isVisible(),
                              list()->isVisible()};
        QCOMPARE(now, shown);
        QCOMPARE(_ctrl->can_pause_trans(), can_pause);
    }

    // Follows the button's path: a click changes chat_opened in the video provider, and the
    // observer passes the flag on to the view. Both ends are checked, so a break in either half
    // shows up.
    void test_buttons_open_and_close_the_sheet() {
        _ctrl->activate();
        QVERIFY(!app::AppDataProvider::video().chat_opened);
        QVERIFY(!view()->opened());
        click(view()->open_btn());
        QVERIFY(app::AppDataProvider::video().chat_opened);
        QVERIFY(view()->opened());
        QVERIFY(!_ctrl->can_pause_trans());
        click(view()->close_btn());
        QVERIFY(!app::AppDataProvider::video().chat_opened);
        QVERIFY(view()->open_btn()->isVisible());
        // Activated again, the sheet starts closed.
        click(view()->open_btn());
        _ctrl->activate();
        QVERIFY(!view()->opened());
        QVERIFY(!app::AppDataProvider::video().chat_opened);
        // While the screens are locked the buttons do nothing.
        _shell->root->set_ui_enabled(false);
        click(view()->open_btn());
        // Unlocked again before the check, because a failing QVERIFY leaves the function at once
        // and would keep the screens locked for the following cases.
        _shell->root->set_ui_enabled(true);
        QVERIFY(!view()->opened());
    }

    void test_input_area_places_the_line() {
        view()->set_input_area(QRectF(30, 200, 450, 87)); // half the width, 1.5 the height of the design
        QCOMPARE(view()->input()->position(), QPointF(30, 200));
        QCOMPARE(view()->input()->size(), QSizeF(450, 87));
        QQuickItem* input_bg = kit::ResReader::read(view()->input(), QStringLiteral("bg_res"));
        QCOMPARE(input_bg->size(), QSizeF(450, 87));
        // The field keeps 5 pixels free on each side, 450 - 2 * 5 = 440, and is centred in the
        // height: (87 - 60) / 2 = 13.5.
        QCOMPARE(view()->input_fld()->position(), QPointF(5, 13.5));
        QCOMPARE(view()->input_fld()->size(), QSizeF(440, 60));
        // Once on the stage, the keyboard is to leave the lower half visible.
        QCOMPARE(view()->keyboard_area(), QRectF(0, 320, 960, 320));
    }

    // The second minimize(100) must not take away another 100. From the 960x640 layout the panel
    // goes from 512 to 412, the input line from 442 to 342 and the list from 392 to 292, and one
    // maximize() brings them back.
    void test_minimize_shrinks_once_maximize_only_after() {
        const double bg = view()->bg()->height();
        const double input_y = view()->input()->y();
        const double list_h = list()->height();
        view()->maximize(); // without a minimize: nothing
        QCOMPARE(view()->bg()->height(), bg);
        view()->minimize(100);
        view()->minimize(100);
        QVERIFY(view()->minimized());
        QCOMPARE(view()->panel_height(), bg - 100);
        QCOMPARE(view()->input()->y(), input_y - 100);
        QCOMPARE(list()->height(), list_h - 100);
        QCOMPARE(view()->open_btn()->y(), bg - 100 - view()->open_btn()->height());
        view()->maximize();
        view()->maximize();
        QCOMPARE(view()->panel_height(), bg);
        QCOMPARE(view()->input()->y(), input_y);
        QCOMPARE(list()->height(), list_h);
        QCOMPARE(view()->open_btn()->y(), bg - view()->open_btn()->height());
    }

    void test_lines_leave_the_button_column_free() {
        // The broadcast screen's own panel: in landscape the list's touch
        // strip would otherwise lie over the buttons.
        auto* screen = qobject_cast<app::VideoView*>(_shell->root->video_ctrl()->view());
        // Without this check a view of another type would make the cast null and the next line
        // would crash instead of failing the case.
        QVERIFY(screen);
        screen->resize(960, 640, Layouts::ALBUM);
        const ChatView* panel = screen->chat_view();
        QVERIFY(scene_rect(panel->output()).right() <= scene_rect(screen->btn_holder()).left());
        // The lower bound keeps the comparison above from being met by a list that has merely
        // collapsed to nothing.
        QVERIFY(panel->output()->width() > 600);
        screen->resize(1280, 800, Layouts::ALBUM);
        QVERIFY(scene_rect(panel->output()).right() <= scene_rect(screen->btn_holder()).left());
        // The list's content grows with the stage width against a design width of 960, so 1280
        // gives 4/3. In portrait the list takes the full width less a margin of 10 on each side.
        QCOMPARE(panel->output()->content_scale(), 1280.0 / 960);
        screen->resize(640, 960, Layouts::BOOK);
        QCOMPARE(panel->output()->width(), 640.0 - 2 * 10);
    }

    void test_events_from_the_chat_model() {
        _ctrl->activate();
        // A received object without id0, or with an empty nick or login, adds nothing.
        raise(ChatModel::INPUT,
              line_object(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("x"), false));
        raise(ChatModel::INPUT, line_object(QString(), QStringLiteral("a"), QStringLiteral("x")));
        raise(ChatModel::INPUT, line_object(QStringLiteral("a"), QString(), QStringLiteral("x")));
        raise(ChatModel::INPUT, Value::null());
        // Checked once after the four refused events, so a single one slipping through makes the
        // count wrong.
        QCOMPARE(list()->count(), 0);
        // The text converted once: escaped markup becomes the line's elements.
        raise(ChatModel::INPUT, line_object(QStringLiteral("Вася"), QStringLiteral("vasya"),
                                            QStringLiteral("привет &lt;img alt=&quot;:)&quot;/&gt;")));
        QCOMPARE(list()->count(), 1);
        // One decoding turns the escaped text into an img element, and its alt text ":)" stands in
        // the line. The text reads nick, colon, two spaces, message and a closing space.
        QCOMPARE(last_line()->text_block()->text(), QStringLiteral("Вася:  привет :) "));
        // TEXT appends; a chat error shows its message as plain text.
        view()->set_input_text(QStringLiteral("Hi"));
        raise(ChatModel::TEXT, Value(QStringLiteral(" there")));
        QCOMPARE(view()->input_text(), QStringLiteral("Hi there"));
        Value no_code = Value::object();
        // Here the description is an object rather than a string and there is no code, so the
        // event must leave what the user has typed untouched.
        no_code.append("description", Value::object());
        raise(ChatModel::CORVEX_ERROR, no_code);
        QCOMPARE(view()->input_text(), QStringLiteral("Hi there"));
        // With the chat error code the input line is replaced rather than appended to: "Hi there"
        // goes, and since no message is given here the line ends up empty.
        raise(ChatModel::CORVEX_ERROR,
              platform::rtmp::NetStatusEvent::make_info(ChatModel::CHAT_ERROR_CODE, QStringLiteral("error")));
        QCOMPARE(view()->input_text(), QString());
        _ctrl->clear();
        QCOMPARE(list()->count(), 0);
        QCOMPARE(view()->input_text(), QString());
    }

    void test_chat_error_from_the_server_shows_in_the_input_line() {
        // Kept as an optional, so that an absent sid is restored as absent and not as an empty
        // string.
        const std::optional<QString> sid = app::OrbelApi::sid();
        // The wrong sid is in place before activate(), so the server answers this connection with
        // its request to log in, and that message replaces the typed text.
        app::OrbelApi::set_sid(QStringLiteral("not-a-session"));
        view()->set_input_text(QStringLiteral("typed"));
        _ctrl->activate();
        QTRY_COMPARE(view()->input_text(), QStringLiteral("Ошибка: войдите на сайт, чтобы писать в чат"));
        app::OrbelApi::set_sid(sid);
        // Ends the connection made with the wrong sid, so the next activate() starts from a closed
        // chat.
        ChatModel::inst()->disconnect();
    }

    void test_viewer_line_and_owner_answer_end_to_end() {
        // A limit of 1 is set so that its return to MAX_CHARS can be seen; that marks the moment
        // the chat is connected and the viewer may speak.
        view()->set_max_chars(1);
        _ctrl->activate();
        // Enabled: the input line takes 300 characters again.
        QTRY_COMPARE(view()->max_chars(), ChatCtrl::MAX_CHARS);
        QVERIFY(said(QStringLiteral("vasya"), QStringLiteral("<b>hello</b> & bye")));
        QTRY_COMPARE(list()->count(), 1);
        // The viewer's markup is text here, never elements.
        QCOMPARE(last_line()->text_block()->text(), QStringLiteral("vasya:  <b>hello</b> & bye "));
        QVERIFY(!last_line()->owner());
        // An angle message from the publisher is never shown.
        const QJsonObject angle{{QStringLiteral("angle"), 90}, {QStringLiteral("rnd"), 4242}};
        // Compact JSON has no space after the colon, which the search for "rnd":4242 in the
        // server's log at the end relies on. The log proves the message arrived, while the list
        // counts prove it was not shown.
        ChatModel::inst()->send_msg(QString::fromUtf8(QJsonDocument(angle).toJson(QJsonDocument::Compact)));
        // In landscape the input line is hidden until the sheet is open, so this click has to come
        // before the typing.
        click(view()->open_btn());
        type(QStringLiteral("  answer "));
        QTest::keyClick(&_shell->window, Qt::Key_Return);
        // The input line empties at once on Return, whereas the owner's line is waited for below.
        // The spaces around "answer" are dropped on sending; those in the expected text belong to
        // the line's format.
        QCOMPARE(view()->input_text(), QString());
        QTRY_COMPARE(list()->count(), 2);
        QVERIFY(last_line()->owner());
        QCOMPARE(last_line()->login(), QStringLiteral("demo"));
        QCOMPARE(last_line()->text_block()->text(), last_line()->nick() + QStringLiteral(":  answer "));
        QVERIFY(said(QStringLiteral("petya"), QStringLiteral("last")));
        QTRY_COMPARE(list()->count(), 3);
        QCOMPARE(last_line()->nick(), QStringLiteral("petya"));
        // The site's own markup: a smiley and a link.
        QVERIFY(site().say_in_chat(
            QStringLiteral("demo"), QStringLiteral("petya"), QStringLiteral("petya"),
            QStringLiteral("ok <img src=\"s.gif\" alt=\":)\"/> <a href=\"http://x.test/\">here</a>"), true));
        QTRY_COMPARE(list()->count(), 4);
        QCOMPARE(last_line()->text_block()->text(), QStringLiteral("petya:  ok :) here "));
        QCOMPARE(last_line()->text_block()->underlines().size(), 1);
        keep(_shell->window, QStringLiteral("chat_album_opened"));
        turn(640, 960);
        view()->set_opened(false);
        keep(_shell->window, QStringLiteral("chat_book"));
        QVERIFY(site().rtmp_log().join(QLatin1Char('\n')).contains(QStringLiteral("\"rnd\":4242")));
        ChatModel::inst()->disconnect();
    }

    void test_addressing_a_viewer_appends_the_page_address() {
        _ctrl->activate();
        // The nick can be clicked only while the list is visible, which in landscape means with
        // the sheet open.
        view()->set_opened(true);
        raise(ChatModel::INPUT,
              line_object(QStringLiteral("Вася"), QStringLiteral("vasya"), QStringLiteral("hi")));
        view()->set_input_text(QStringLiteral("Hello"));
        QTest::mouseClick(&_shell->window, Qt::LeftButton, {}, nick_of(last_line()));
        QVERIFY(ConfirmDlg::instance());
        QCOMPARE(ConfirmDlg::instance()->message_txt()->property("text").toString(), QStringLiteral("Вася"));
        click(ConfirmDlg::instance()->yes_btn());
        QVERIFY(!ConfirmDlg::instance());
        QCOMPARE(view()->input_text(), QStringLiteral("Hello") + QStringLiteral("http://") +
                                           app::Settings::server() + QStringLiteral("/user/vasya "));
        // A nick of any length asks a question the dialog can hold.
        raise(ChatModel::INPUT,
              line_object(QString(5000, QLatin1Char('x')), QStringLiteral("long"), QStringLiteral("hi")));
        QTest::mouseClick(&_shell->window, Qt::LeftButton, {}, nick_of(last_line()));
        QVERIFY(ConfirmDlg::instance());
        QCOMPARE(ConfirmDlg::instance()->message_txt()->property("text").toString(),
                 QString(ChatMessage::MAX_CHAR_COUNT, QLatin1Char('x')));
        // A click on the question closes the dialog without choosing either action, and the dialog
        // must be gone before the owner's line is tried.
        click(ConfirmDlg::instance()->message_txt());
        QVERIFY(!ConfirmDlg::instance());
        // The owner's lines offer nothing.
        Value own = line_object(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("mine"));
        // Set inside id0, where the controller looks for it; the other fields stay as for a
        // viewer's line.
        own.find("id0")->set("owner", true);
        raise(ChatModel::INPUT, own);
        QTest::mouseClick(&_shell->window, Qt::LeftButton, {}, nick_of(last_line()));
        QVERIFY(!ConfirmDlg::instance());
    }

    // The first dialog's no button leads to a second question, and its yes button sends the
    // request. The request carries the login "rude", not the nick the viewer goes by.
    void test_blacklisting_through_both_dialogs() {
        _ctrl->activate();
        view()->set_opened(true);
        site().clear_requests();
        raise(ChatModel::INPUT, line_object(QStringLiteral("Грубиян"), QStringLiteral("rude"),
                                            QStringLiteral("bad &amp;lt;word&amp;gt;")));
        QTest::mouseClick(&_shell->window, Qt::LeftButton, {}, nick_of(last_line()));
        QVERIFY(ConfirmDlg::instance());
        click(ConfirmDlg::instance()->no_btn());
        QVERIFY(ConfirmDlg::instance());
        QCOMPARE(ConfirmDlg::instance()->message_txt()->property("text").toString(),
                 ChatMessage::BLACKLIST_SURE_TEXT);
        // The line leaving the list meanwhile changes nothing.
        _ctrl->clear();
        click(ConfirmDlg::instance()->yes_btn());
        QVERIFY(!ConfirmDlg::instance());
        QVERIFY(_shell->root->ui_enabled()); // no busy indicator
        QTRY_COMPARE(ignores().size(), 1);
        QCOMPARE(ignores().front().params.value(QStringLiteral("user")).toString(), QStringLiteral("rude"));
        // The text is decoded one level and no further: "&amp;lt;" becomes "&lt;", so the request
        // holds the markup still escaped instead of a bare "<word>".
        QCOMPARE(ignores().front().params.value(QStringLiteral("text")).toString(),
                 QStringLiteral("bad &lt;word&gt;"));
        // A tap on the background of the first dialog does nothing.
        raise(ChatModel::INPUT, line_object(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("y")));
        QTest::mouseClick(&_shell->window, Qt::LeftButton, {}, nick_of(last_line()));
        click(ConfirmDlg::instance()->message_txt());
        QVERIFY(!ConfirmDlg::instance());
        QCOMPARE(ignores().size(), 1);
    }
};

QTEST_MAIN(TestChatPanel)
#include "tst_chat_panel.moc"
