#include "Log.h"
#include "Main.h"
#include "Settings.h"
#include "controller/ErrorCtrl.h"
#include "controller/LogCtrl.h"
#include "controller/LoginCtrl.h"
#include "dialogs/ConfirmDlg.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/LocalStore.h"
#include "model/UserModel.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "view/ErrorView.h"
#include "view/LogView.h"
#include "view/LoginView.h"

#include "kit/uis/Button.h"
#include "kit/uis/InputField.h"
#include "kit/utils/ResReader.h"
#include "platform/Fonts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPointingDevice>
#include <QTest>

#include "Journal.h"
#include "Shell.h"
#include "SiteFixture.h"

using app::ApiModel;
using app::LoginCtrl;
using app::LoginView;
using kit::InputField;

namespace {

// The pair that test_enter expects to open the log overlay instead of starting a login. It has to
// agree with the deployment file in use: with an entry missing there, Settings::log_login() is
// empty and nothing matches.
const QString LOG_LOGIN = QStringLiteral("log");
const QString LOG_PASS = QStringLiteral("showmethelogplease");

// Maps the item's own rectangle through its position and scale and those of its ancestors, so the
// result is in window pixels. A field 48 high under a total scale of 1.6875 comes out 81 high.
QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The same rectangle in the ancestor's own units: the ancestor's scale drops out, and one set of
// numbers holds at different screen sizes.
QRectF rect_in(const QQuickItem* ancestor, const QQuickItem* item) {
    return ancestor->mapRectFromItem(item, QRectF(0, 0, item->width(), item->height()));
}

// isVisible() gives the effective state, so a placeholder under a hidden parent counts as not
// showing even if its own flag is set.
bool placeholder_shows(const InputField* field) {
    return field->placeholder()->isVisible();
}

// displayText is what the input draws, mask characters included, while InputField::text() gives
// the real string. Comparing the two tells masking from a changed text.
QString display_text(const InputField* field) {
    return field->field()->property("displayText").toString();
}

// The keys go to the window, so whichever item has the focus receives them. toLatin1() gives 0 for
// a character outside Latin-1, so Russian text has to be set with set_text() instead.
void type(QWindow* window, const QString& text) {
    for (const QChar ch : text)
        QTest::keyClick(window, ch.toLatin1());
}

// Presses the centre of the item as the window sees it. Whatever lies on top at that point gets
// the press, which the overlay and placeholder cases depend on.
void click(QWindow* window, const QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {}, scene_rect(item).center().toPoint());
}

// ORBEL_GRAB_DIR=folder keeps the grabs for a person to look at.
void keep(const QImage& image, const QString& name) {
    // Without the variable nothing is written. The folder has to exist beforehand, since
    // QImage::save creates none.
    const QString dir = qEnvironmentVariable("ORBEL_GRAB_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Counts the pixels of the area that pass the test; each bool adds 0 or 1. Scene units are taken
// as image pixels, which needs a device pixel ratio of 1.
int pixels_where(const QImage& image, const QRectF& area, const std::function<bool(QRgb)>& test) {
    // Fractional edges are widened to whole pixels, then cut to the image, because pixel() must
    // not be asked for a point outside it. If nothing is left, the loops do not run and the count
    // is 0.
    const QRect r = area.toAlignedRect().intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += test(image.pixel(x, y));
    return count;
}

// The login screen shown by the shell on a stage of its own.
struct Screen {
    explicit Screen(QSize size = QSize(960, 640)) : shell(size) { shell.root->activate_view(&ctrl); }
    LoginView* view() const { return ctrl.login_view(); }
    InputField* login() const { return view()->field_login(); }
    InputField* pass() const { return view()->field_pass(); }
    void fill(const QString& login_text, const QString& pass_text) {
        login()->set_text(login_text);
        pass()->set_text(pass_text);
    }
    // Showing activates the application, which checks the site's liveness:
    // its answer must not arrive in a later case.
    void show() {
        // A failed check in this helper returns from the helper alone: the case is marked as
        // failed but its remaining lines still run.
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        QTRY_VERIFY(shell.root->inet_live());
    }
    void click(const QQuickItem* item) { ::click(&shell.window, item); }
    void click(QPointF at) { QTest::mouseClick(&shell.window, Qt::LeftButton, {}, at.toPoint()); }
    // Emits the signal directly, so it works without a shown window and skips hit testing. Cases
    // that must prove a real press is ignored use click() on the button instead.
    void click_enter() { emit view()->enter_btn()->clicked(); }

    QString shown_error() const {
        // The overlay counts as shown when it exists, is visible and hangs directly on this
        // shell's root. Otherwise a null string comes back, so isEmpty() means that no error is on
        // the screen.
        QQuickItem* overlay = shell.root->error_ctrl()->view();
        if (!overlay || !overlay->isVisible() || overlay->parentItem() != shell.root.get())
            return {};
        return kit::ResReader::read(overlay, QStringLiteral("message_txt_res"), "QQuickText")
            ->property("text")
            .toString();
    }
    bool log_shows() const {
        QQuickItem* overlay = shell.root->log_ctrl()->view();
        // The parent is compared too, because a view object can exist and have its visible flag
        // set while it is attached to nothing.
        return overlay && overlay->isVisible() && overlay->parentItem() == shell.root.get();
    }

    // Members are built in this order and destroyed in reverse: the controller goes first, while
    // the shell it was activated in still stands.
    Shell shell;
    LoginCtrl ctrl;
};

// Events of the session model, in the order they came.
// The requests the site has seen so far: a last attempt made from the test is
// waited for, so that anything sent before it has arrived too.
QStringList commands_after_fence(SiteFixture& site) {
    // Shows what was sent before the call. The login added here uses a known user with a wrong
    // password, so it must end in PASS_WRONG after two requests, the sid and the authorisation.
    // With one earlier login the record holds four entries and the first two are returned; with
    // none, the result is empty.
    Journal journal;
    ApiModel::add_event_listener(ApiModel::PASS_WRONG, &journal, &Journal::on_event);
    ApiModel::login(QStringLiteral("demo"), QStringLiteral("fence"));
    // On a time-out the list returned holds one line of text, so a caller comparing with an empty
    // list fails with a readable reason, and removeLast() is never reached on a list that may be
    // too short.
    if (!QTest::qWaitFor([&] { return !journal.types.isEmpty(); }))
        return {QStringLiteral("the fence never came back")};
    QStringList list = site.commands();
    list.removeLast(); // the fence's own two
    list.removeLast();
    return list;
}

// Whether a file of the application's data folder holds the text.
bool stored_in_a_file(const QString& text) {
    // Looks for the UTF-8 bytes, so the same text stored in another encoding is not found. An
    // empty text is contained in any content, so a caller must pass a real one. A missing folder
    // gives no files and the answer false.
    QDirIterator it(qEnvironmentVariable("XDG_DATA_HOME"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            return true;
    }
    return false;
}

// Every line that reaches the debug output while it lives.
class DebugCapture {
public:
    // Starts from an empty list, because the store is static and would still hold the lines of an
    // earlier capture.
    DebugCapture() {
        captured().clear();
        _previous = qInstallMessageHandler(&DebugCapture::handle);
    }
    // Puts back the handler that was in place before. Captures therefore have to end in the
    // reverse order of their start.
    ~DebugCapture() { qInstallMessageHandler(_previous); }
    QStringList lines() const { return captured(); }

private:
    // Static because a Qt message handler is a plain function and gets no object to write into.
    // Two captures alive at once would share this one list.
    static QStringList& captured() {
        static QStringList list;
        return list;
    }
    // Messages are stored and not passed on to the previous handler, so they do not appear in the
    // test's output while the capture lives.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        captured().append(message);
    }
    QtMessageHandler _previous = nullptr;
};

// Searches the QObject children at any depth and takes the first text item found, so the label has
// to come before any other text in the button. Without a text item the result is a null string.
QString label_of(const QQuickItem* btn) {
    for (const QObject* child : btn->findChildren<QObject*>())
        if (child->inherits("QQuickText"))
            return child->property("text").toString();
    return {};
}

} // namespace

// QTest calls init() before and cleanup() after each data row as well as each plain case, so rows
// of one table do not see each other's session, store or requests. The site itself is started once
// for the whole run.
class TestLoginScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(_site.start());
        // Kept because a case may load another deployment file; cleanup() loads this one again to
        // undo that.
        _deployment = _site.dir.filePath(QStringLiteral("deployment.json"));
    }

    void init() {
        _site.site->clear_requests();
        // test_outcome searches the log for a password, so lines left by an earlier case must not
        // be there to be found.
        app::Log::clear_for_tests();
    }

    // Runs after a failed case too, so one failure does not change the starting state of the next.
    // It deletes the whole folder named by XDG_DATA_HOME, so that variable must point to a folder
    // made for the tests before any case runs.
    void cleanup() {
        ApiModel::reset_for_tests();
        app::BroadcastInfo::reset_for_tests();
        app::OrbelRubrics::reset_for_tests();
        app::LocalStore::reset_for_tests();
        // A fresh store for the next case: nothing remembered.
        QDir(qEnvironmentVariable("XDG_DATA_HOME")).removeRecursively();
        QVERIFY(app::Settings::load_deployment(_deployment).isEmpty());
    }

    // --- the input field --------------------------------------------------

    void test_field_starts_empty_plain_and_off_stage() {
        InputField field(QStringLiteral("Логин"));
        QCOMPARE(field.size(), QSizeF(InputField::DEF_W, InputField::DEF_H));
        QVERIFY(!field.on_stage());
        QVERIFY(!field.display_as_password());
        QCOMPARE(field.text(), QString());
        QCOMPARE(field.placeholder()->property("text").toString(), QStringLiteral("Логин"));
        QVERIFY(placeholder_shows(&field));
        // The label accepts no mouse button, so a press where it is drawn is left for the input.
        QCOMPARE(field.placeholder()->acceptedMouseButtons(), Qt::NoButton);
        QVERIFY(field.field()->inherits("QQuickTextInput"));
        QVERIFY(!field.field()->property("readOnly").toBool());
    }

    void test_field_hints_and_return_key_data() {
        QTest::addColumn<bool>("masked");
        QTest::newRow("plain") << false;
        QTest::newRow("password") << true;
    }
    void test_field_hints_and_return_key() {
        QFETCH(bool, masked);
        InputField field;
        // Masking is switched after construction, so a switch that replaced the hints instead of
        // adding to them would show up in the password row.
        field.set_display_as_password(masked);
        // Read through inputMethodQuery, the way a platform keyboard asks, so the test sees the
        // hints that result and not just a stored property.
        const auto hints = Qt::InputMethodHints(field.field()->inputMethodQuery(Qt::ImHints).toInt());
        QVERIFY(hints.testFlag(Qt::ImhNoAutoUppercase));
        QVERIFY(hints.testFlag(Qt::ImhNoPredictiveText));
        QCOMPARE(field.field()->inputMethodQuery(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeyDone));
    }

    void test_field_masks_only_as_password() {
        QQuickWindow window;
        window.resize(400, 300);
        auto* field = new InputField(QString(), window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        click(&window, field);
        // Keys reach the focused item, so without this check a lost click would look like a
        // failure of typing.
        QVERIFY(field->field()->hasActiveFocus());
        type(&window, QStringLiteral("Secret1"));
        QCOMPARE(field->text(), QStringLiteral("Secret1"));
        QCOMPARE(display_text(field), QStringLiteral("Secret1"));

        field->set_display_as_password(true);
        QVERIFY(field->display_as_password());
        QCOMPARE(field->text(), QStringLiteral("Secret1"));
        QVERIFY(!display_text(field).contains(QStringLiteral("Secret")));
        // One mask character for each of the seven in "Secret1": masking changes what is drawn,
        // not how long it is.
        QCOMPARE(display_text(field).size(), 7);

        field->set_display_as_password(false);
        QCOMPARE(display_text(field), QStringLiteral("Secret1"));
    }

    void test_field_input_lies_over_the_widget() {
        QQuickItem parent;
        auto* field = new InputField(QStringLiteral("Пароль"), &parent);
        field->setPosition(QPointF(40, 120));
        field->setSize(QSizeF(500, 48));
        QCOMPARE(rect_in(&parent, field->field()), QRectF(40, 120, 500, 48));
        QCOMPARE(rect_in(&parent, field->placeholder()), QRectF(40, 120, 500, 48));
        // Width and vertical position are now changed one at a time. The left edge 40 and height
        // 48 come from the earlier calls, so the expected rectangle is 40, 10, 680, 48 for both
        // inner items.
        field->setWidth(680);
        field->setY(10);
        QCOMPARE(rect_in(&parent, field->field()), QRectF(40, 10, 680, 48));
        QCOMPARE(rect_in(&parent, field->placeholder()), QRectF(40, 10, 680, 48));
    }

    void test_field_format_reaches_the_placeholder() {
        InputField field(QStringLiteral("Логин"));
        field.set_font_family(platform::Fonts::TAHOMA);
        field.set_font_size(27);
        field.set_font_color(QColor(0x12, 0x34, 0x56));
        // The getter gives the family that platform::Fonts resolves, not the name that was passed
        // in, so the expected value is resolved the same way.
        QCOMPARE(field.font_family(), platform::Fonts::family(platform::Fonts::TAHOMA));
        QCOMPARE(field.font_size(), 27);
        QCOMPARE(field.font_color(), QColor(0x12, 0x34, 0x56));
        const QFont shown = field.placeholder()->property("font").value<QFont>();
        QCOMPARE(shown.family(), field.font_family());
        QCOMPARE(shown.pixelSize(), 27);
        QCOMPARE(field.placeholder()->property("color").value<QColor>(), QColor(0x12, 0x34, 0x56));
        // A later size keeps the family and colour already given.
        field.set_font_size(40);
        QCOMPARE(field.placeholder()->property("font").value<QFont>().pixelSize(), 40);
        QCOMPARE(field.placeholder()->property("font").value<QFont>().family(), field.font_family());
        QCOMPARE(field.placeholder()->property("color").value<QColor>(), QColor(0x12, 0x34, 0x56));
    }

    // The rule while a user works: the label shows when the field is empty and without focus.
    // Entering hides it at once, before anything is typed, and emptying the field by hand does not
    // bring it back until the focus leaves.
    void test_placeholder_follows_typing_and_focus() {
        QQuickWindow window;
        window.resize(400, 300);
        auto* field = new InputField(QStringLiteral("Логин"), window.contentItem());
        field->setSize(QSizeF(300, 48));
        auto* other = new InputField(QStringLiteral("Пароль"), window.contentItem());
        other->setPosition(QPointF(0, 100));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A press on the label reaches the input above it.
        click(&window, field->placeholder());
        QVERIFY(field->field()->hasActiveFocus());
        QVERIFY(!placeholder_shows(field));
        type(&window, QStringLiteral("ab"));
        QCOMPARE(field->text(), QStringLiteral("ab"));
        QTest::keyClick(&window, Qt::Key_Backspace);
        QTest::keyClick(&window, Qt::Key_Backspace);
        QCOMPARE(field->text(), QString());
        QVERIFY(!placeholder_shows(field)); // still in the field

        click(&window, other);
        QVERIFY(!field->field()->hasActiveFocus());
        QVERIFY(placeholder_shows(field));
        // The second field is empty as well, but the click gave it the focus, so its label hides
        // while the first one's returns.
        QVERIFY(!placeholder_shows(other));

        // Leaving a field that holds text keeps the label hidden.
        type(&window, QStringLiteral("x"));
        click(&window, field);
        QCOMPARE(other->text(), QStringLiteral("x"));
        QVERIFY(!placeholder_shows(other));
    }

    void test_placeholder_when_text_is_written_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("shows");
        QTest::newRow("empty written over text") << "demo" << false << "" << true;
        // Unlike deleting by hand, an empty text written by the program brings the hint back even
        // though the field keeps the focus. This is the state a field is in when it is cleared
        // under the user's cursor.
        QTest::newRow("empty written while typing") << "demo" << true << "" << true;
        QTest::newRow("text written") << "" << false << "demo" << false;
        QTest::newRow("text written while in the field") << "" << true << "demo" << false;
    }
    void test_placeholder_when_text_is_written() {
        QFETCH(QString, before);
        QFETCH(bool, focused);
        QFETCH(QString, written);
        QFETCH(bool, shows);
        QQuickWindow window;
        window.resize(400, 300);
        auto* field = new InputField(QStringLiteral("Логин"), window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The earlier text is written before the focus is given, so the write under test is the
        // last change before the label is checked.
        field->set_text(before);
        if (focused) {
            field->field()->forceActiveFocus();
            QVERIFY(field->field()->hasActiveFocus());
        }
        field->set_text(written);
        QCOMPARE(field->text(), written);
        QCOMPARE(placeholder_shows(field), shows);
        // What is typed next is never drawn over the hint.
        if (focused) {
            type(&window, QStringLiteral("x"));
            QVERIFY(!placeholder_shows(field));
        }
    }

    void test_tab_moves_from_the_login_to_the_password() {
        Screen screen;
        screen.show();
        screen.click(screen.login());
        type(&screen.shell.window, QStringLiteral("demo"));
        QTest::keyClick(&screen.shell.window, Qt::Key_Tab);
        QVERIFY(screen.pass()->field()->hasActiveFocus());
        type(&screen.shell.window, QStringLiteral("secret"));
        QCOMPARE(screen.login()->text(), QStringLiteral("demo"));
        QCOMPARE(screen.pass()->text(), QStringLiteral("secret"));
        // The mask is one filled circle for each of the six letters of "secret"; Tab has landed in
        // the field that masks.
        QCOMPARE(display_text(screen.pass()), QString(6, QChar(0x25CF)));
        QTest::keyClick(&screen.shell.window, Qt::Key_Backtab);
        QVERIFY(screen.login()->field()->hasActiveFocus());
    }

    // A touch on a field gives it the focus; one on the enter button logs in.
    void test_touch_acts_as_a_click() {
        Screen screen;
        screen.show();
        // Static, so one touch device is registered however often the body runs.
        static QPointingDevice* device = QTest::createTouchDevice();
        const auto tap = [&](const QQuickItem* item) {
            const QPoint at = scene_rect(item).center().toPoint();
            // Each touchEvent sequence is sent when its temporary object is destroyed at the end
            // of the statement. Press and release therefore arrive as two separate events, as a
            // finger would give them.
            QTest::touchEvent(&screen.shell.window, device).press(0, at);
            QTest::touchEvent(&screen.shell.window, device).release(0, at);
        };
        tap(screen.pass());
        QVERIFY(screen.pass()->field()->hasActiveFocus());
        type(&screen.shell.window, QStringLiteral("wrong"));
        tap(screen.login());
        QVERIFY(screen.login()->field()->hasActiveFocus());
        type(&screen.shell.window, QStringLiteral("demo"));
        tap(screen.view()->enter_btn());
        QTRY_COMPARE(screen.shown_error(),
                     app::OrbelError::get_error_message(app::OrbelError::AUTH_USER_ERROR));
        // The cast needs an overlay that exists, which the error text awaited just above has
        // shown.
        auto* error = static_cast<app::ErrorView*>(screen.shell.root->error_ctrl()->view());
        tap(error->ok_btn());
        QVERIFY(screen.shown_error().isEmpty());
    }

    // The error of a failed login takes the keys and the focus: nothing typed
    // while it shows lands in a field, and after OK no field has the focus.
    void test_error_overlay_holds_the_keys() {
        Screen screen;
        screen.show();
        QWindow* window = &screen.shell.window;
        screen.click(screen.login());
        type(window, QStringLiteral("demo"));
        screen.click(screen.pass());
        type(window, QStringLiteral("wrong"));
        screen.click(screen.view()->enter_btn());
        QTRY_COMPARE(screen.shown_error(),
                     app::OrbelError::get_error_message(app::OrbelError::AUTH_USER_ERROR));
        // The failed login emptied the field and the overlay took the focus. Both are needed for
        // the placeholder to be back.
        QVERIFY(!screen.pass()->field()->hasActiveFocus());
        QVERIFY(placeholder_shows(screen.pass()));
        type(window, QStringLiteral("typed"));
        // Tab is tried between the two texts because it could move the focus into a field behind
        // the overlay, where the next letters would land.
        QTest::keyClick(window, Qt::Key_Tab);
        type(window, QStringLiteral("more"));
        // A press on the field beside the overlay gives it no focus to keep.
        screen.click(screen.login());
        // Waited for, not checked at once: the field may have the focus for a moment after the
        // press, before it is taken away again. Typing starts after that.
        QTRY_VERIFY(!screen.login()->field()->hasActiveFocus());
        type(window, QStringLiteral("still"));
        QCOMPARE(screen.login()->text(), QString());
        QCOMPARE(screen.pass()->text(), QString());

        auto* error = static_cast<app::ErrorView*>(screen.shell.root->error_ctrl()->view());
        screen.click(error->ok_btn());
        QVERIFY(screen.shown_error().isEmpty());
        for (const InputField* field : {screen.login(), screen.pass()}) {
            QVERIFY(!field->field()->hasActiveFocus());
            QVERIFY(placeholder_shows(field));
        }
        // The next field clicked takes what is typed, without its hint under it.
        screen.click(screen.pass());
        type(window, QStringLiteral("ab"));
        QCOMPARE(screen.pass()->text(), QStringLiteral("ab"));
        QVERIFY(!placeholder_shows(screen.pass()));
    }

    // The log overlay and a question hold the keys as the error does.
    void test_log_overlay_and_dialog_hold_the_keys_data() {
        QTest::addColumn<QString>("overlay");
        QTest::newRow("log") << "log";
        QTest::newRow("dialog") << "dialog";
    }
    void test_log_overlay_and_dialog_hold_the_keys() {
        QFETCH(QString, overlay);
        Screen screen;
        screen.show();
        QWindow* window = &screen.shell.window;
        screen.click(screen.login());
        type(window, QStringLiteral("ab"));
        if (overlay == "log") {
            screen.shell.root->show_log();
        } else {
            app::ConfirmDlgOptions options;
            options.message = QStringLiteral("Удалить?");
            app::ConfirmDlg::run(&screen.shell.stage, options, nullptr, nullptr);
        }
        // The stage's flag is checked apart from the typing, so a failure tells whether the
        // overlay never took the keys or the keys leaked past it.
        QVERIFY(screen.shell.stage.keys_held());
        type(window, QStringLiteral("cd"));
        QCOMPARE(screen.login()->text(), QStringLiteral("ab"));
        QVERIFY(!screen.login()->field()->hasActiveFocus());
        if (overlay == "log") {
            screen.click(screen.shell.root->log_ctrl()->log_view()->ok_btn());
        } else {
            // A press near the window's corner, outside the question, dismisses it.
            screen.click(QPointF(5, 5));
            // No event loop runs between these lines, so objects marked with deleteLater() would
            // still be alive at the next check. This delivers their deletion now.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(!screen.shell.stage.keys_held());
        screen.click(screen.login());
        type(window, QStringLiteral("e"));
        // The "ab" from before and the "e" from after are there, while the "cd" typed under the
        // overlay is not. Held keys are dropped, not delivered later.
        QCOMPARE(screen.login()->text(), QStringLiteral("abe"));
    }

    void test_field_comes_and_goes_with_its_view() {
        Screen screen;
        screen.show();
        InputField* login = screen.login();
        QVERIFY(login->on_stage());
        screen.click(login);
        QVERIFY(login->field()->hasActiveFocus());

        app::Main::inst()->activate_view(&screen.ctrl); // shown again: still there
        QVERIFY(login->on_stage());

        platform::Stage::remove_from_parent(screen.view());
        QVERIFY(!login->on_stage());
        QVERIFY(!screen.pass()->on_stage());
        // The input went with the screen and took the keyboard focus with it.
        QVERIFY(!login->field()->hasActiveFocus());
        // The window is asked as well: the item's own answer does not tell where the window would
        // send the next key.
        QVERIFY(screen.shell.window.activeFocusItem() != login->field());
        QVERIFY(placeholder_shows(login));

        // The same view comes back after being taken off, so removal must leave the controller and
        // its fields able to be shown again.
        screen.shell.root->activate_view(&screen.ctrl);
        QVERIFY(login->on_stage());
    }

    // --- the layout -------------------------------------------------------

    void test_layout_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("layout_name");
        QTest::addColumn<bool>("album");
        // The form's scale: the smaller of the two ratios between the screen and a design of
        // 960x640 in landscape or 640x960 in portrait, so that the form fits in both directions.
        // The later columns follow from it: field width 680 or 500 times s, font size the whole
        // part of 32 times s, and password offset 115 or 114 times s.
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("field_w");
        QTest::addColumn<int>("font_size");
        QTest::addColumn<double>("pass_dy");
        // The name the layout manager gives does not decide; the shape does.
        QTest::newRow("960x640") << QSize(960, 640) << "album" << true << 1.0 << 680.0 << 32 << 115.0;
        // 1920/960 is 2 and 1080/640 is 1.6875, so the smaller wins: width 680 * 1.6875 = 1147.5,
        // font 32 * 1.6875 = 54, offset 115 * 1.6875 = 194.0625.
        QTest::newRow("1920x1080, height decides")
            << QSize(1920, 1080) << "album" << true << 1.6875 << 1147.5 << 54 << 194.0625;
        QTest::newRow("2400x1280 named book")
            << QSize(2400, 1280) << "book" << true << 2.0 << 1360.0 << 64 << 230.0;
        // The scale is 1000/960, about 1.0417, and 32 times that is 33.33. The font size is cut to
        // 33, while widths and offsets keep their fraction.
        QTest::newRow("1000x700, whole part")
            << QSize(1000, 700) << "album" << true << 1000.0 / 960 << 708.3333 << 33 << 119.7917;
        QTest::newRow("640x960") << QSize(640, 960) << "book" << false << 1.0 << 500.0 << 32 << 114.0;
        // In portrait the design is turned: 1080/640 is 1.6875 and 1920/960 is 2, so here the
        // width sets the limit.
        QTest::newRow("1080x1920, width decides")
            << QSize(1080, 1920) << "book" << false << 1.6875 << 843.75 << 54 << 192.375;
        // Landscape needs a width greater than the height, so equal sides use the portrait design
        // in spite of the name "album". The scale is 800/960, and 32 times it is 26.67, cut to 26.
        QTest::newRow("800x800 square is portrait")
            << QSize(800, 800) << "album" << false << 800.0 / 960 << 416.6667 << 26 << 95.0;
    }
    void test_layout() {
        QFETCH(QSize, size);
        QFETCH(QString, layout_name);
        QFETCH(bool, album);
        QFETCH(double, s);
        QFETCH(double, field_w);
        QFETCH(int, font_size);
        QFETCH(double, pass_dy);
        LoginView view;
        // The view is laid out without a window or shell. With no window, scene coordinates are
        // those of the topmost item, here the view itself, so sizes can be compared with the
        // requested screen directly.
        view.resize(size.width(), size.height(), layout_name);
        const double w = size.width();
        const double h = size.height();

        const QRectF bg = scene_rect(view.bg());
        // The background has a scale of its own, separate from s: it fills the width in landscape
        // and the height in portrait, keeping its proportions.
        const double bg_scale = bg.height() / view.bg()->height();
        QCOMPARE(bg.width() / view.bg()->width(), bg_scale); // in proportion
        if (album) {
            QCOMPARE(bg.left(), 0.0);
            QCOMPARE(bg.width(), w);
        } else {
            QCOMPARE(bg.height(), h);
            QCOMPARE(bg.center().x(), w / 2);
        }

        QCOMPARE(view.bg_album()->isVisible(), album);
        QCOMPARE(view.bg_book()->isVisible(), !album);
        const QRectF holder = scene_rect(view.holder());
        QCOMPARE(view.holder()->width(), LoginView::HOLDER_W);
        QCOMPARE(holder.width(), 727 * s);
        QCOMPARE(holder.center().x(), w / 2);
        // The form's top follows the background's scale, not the form's, so it stays at the same
        // place of the picture. At 1920x1080 the form is scaled by 1.6875 while this offset
        // depends on the width alone.
        QCOMPARE(holder.top(), 125 * bg_scale);

        for (InputField* field : {view.field_login(), view.field_pass()}) {
            const QRectF r = scene_rect(field);
            // The table gives these widths rounded to four decimals, so an exact comparison would
            // fail on rows such as 708.3333.
            QVERIFY(qAbs(r.width() - field_w) < 1e-3);
            QCOMPARE(r.center().x(), w / 2);
            QCOMPARE(r.height(), 48 * s);
            QCOMPARE(field->font_size(), font_size);
            QCOMPARE(field->placeholder()->property("font").value<QFont>().pixelSize(), font_size);
            // The inner input must cover exactly the area of its widget on the screen, or presses
            // and text would be off by the difference in scale.
            QCOMPARE(scene_rect(field->field()), r);
        }
        QCOMPARE(scene_rect(view.field_login()).top(), holder.top() + 18 * s);
        QVERIFY(qAbs(scene_rect(view.field_pass()).top() - (holder.top() + pass_dy)) < 1e-3);

        // The buttons, in the form's own units.
        const QRectF enter = rect_in(view.holder(), view.enter_btn());
        QCOMPARE(enter.center().x(), 727 / 2.0);
        QCOMPARE(enter.top(), 211.0);
        const QRectF vk = rect_in(view.holder(), view.enter_vk_btn());
        const QRectF fb = rect_in(view.holder(), view.enter_fb_btn());
        if (album) {
            // Landscape puts the two social buttons side by side on one line at 372; portrait
            // stacks them, centred, at 471 and 576.
            QCOMPARE(vk.topLeft(), QPointF(11, 372));
            QCOMPARE(fb.topLeft(), QPointF(384, 372));
            QVERIFY(vk.right() < fb.left());
        } else {
            QCOMPARE(vk.center().x(), 727 / 2.0);
            QCOMPARE(vk.top(), 471.0);
            QCOMPARE(fb.center().x(), 727 / 2.0);
            QCOMPARE(fb.top(), 576.0);
            QVERIFY(vk.bottom() < fb.top());
        }
        // The whole form fits the screen.
        QVERIFY(scene_rect(view.enter_fb_btn()).bottom() <= h);
        QVERIFY(scene_rect(view.enter_vk_btn()).bottom() <= h);
        QCOMPARE(view.keyboard_area(), QRectF(0, 0, w, h / 2));
    }

    void test_fields_start_in_the_look_of_the_screen() {
        LoginView view;
        for (InputField* field : {view.field_login(), view.field_pass()}) {
            QCOMPARE(field->size(), QSizeF(700, 48));
            QCOMPARE(field->font_family(), platform::Fonts::family(QStringLiteral("Tahoma")));
            const QColor colour = field->font_color();
            // Equal channels mean no tint; the bounds after that keep the grey away from both
            // black and white, whatever its exact value.
            QVERIFY(colour.red() == colour.green() && colour.green() == colour.blue()); // grey
            QVERIFY(colour.red() > 0x40 && colour.red() < 0xc0);
            QCOMPARE(field->placeholder()->property("color").value<QColor>(), field->font_color());
            // The fields are children of the view, not of the scaled holder. They do not inherit
            // its scale, so the view has to size and place them itself whenever it is resized.
            QCOMPARE(field->parentItem(), &view);
        }
        QCOMPARE(view.field_login()->placeholder()->property("text").toString(), QStringLiteral("Логин"));
        QCOMPARE(view.field_pass()->placeholder()->property("text").toString(), QStringLiteral("Пароль"));
        QVERIFY(!view.field_login()->display_as_password());
        QVERIFY(view.field_pass()->display_as_password());
        // Laid over the form, not under it.
        QVERIFY(view.childItems().indexOf(view.field_login()) >
                view.childItems().indexOf(view.holder()->parentItem()));
    }

    void test_rotation_keeps_texts_and_follows_the_scale_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<double>("s");
        QTest::addColumn<int>("font_size");
        QTest::newRow("to portrait") << QSize(960, 640) << QSize(640, 960) << 1.0 << 32;
        QTest::newRow("large to portrait") << QSize(1920, 1080) << QSize(1080, 1920) << 1.6875 << 54;
        // 1280/960 is 1.333 and 720/640 is 1.125, so s is 1.125 and the font 32 * 1.125 = 36.
        QTest::newRow("to landscape") << QSize(1080, 1920) << QSize(1280, 720) << 1.125 << 36;
    }
    void test_rotation_keeps_texts_and_follows_the_scale() {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(double, s);
        QFETCH(int, font_size);
        Screen screen(from);
        kit::LayoutManager::check(); // the layout the start-up would have found
        screen.fill(QStringLiteral("demo"), QStringLiteral("demo12345"));
        // Resizing the stage stands in for a rotation: the screen already shown has to lay itself
        // out again, and the texts must come through unchanged.
        screen.shell.stage.set_size(to.width(), to.height());

        QCOMPARE(screen.login()->text(), QStringLiteral("demo"));
        QCOMPARE(screen.pass()->text(), QStringLiteral("demo12345"));
        QCOMPARE(screen.view()->holder()->scale(), s);
        const double field_w = (to.width() > to.height() ? 680 : 500) * s;
        for (InputField* field : {screen.login(), screen.pass()}) {
            QCOMPARE(scene_rect(field).width(), field_w);
            QCOMPARE(scene_rect(field).center().x(), to.width() / 2.0);
            QCOMPARE(field->font_size(), font_size);
            QVERIFY(!placeholder_shows(field));
        }
        QCOMPARE(scene_rect(screen.login()).top(), scene_rect(screen.view()->holder()).top() + 18 * s);
    }

    // --- the controller ---------------------------------------------------

    void test_activate_fills_the_fields_data() {
        QTest::addColumn<QString>("stored_user");     // "-": none
        QTest::addColumn<QString>("remembered_pass"); // "-": none
        QTest::addColumn<bool>("is_soc");
        QTest::addColumn<QString>("login_shown");
        QTest::addColumn<QString>("pass_shown");
        // The fields hold "held" and "held-pass" before the screen is shown again.
        QTest::newRow("nothing remembered") << "-"
                                            << "-" << false << "held"
                                            << "held-pass";
        // Login and password are filled separately: with no remembered password the field keeps
        // what it held.
        QTest::newRow("login without password") << "demo"
                                                << "-" << false << "demo"
                                                << "held-pass";
        QTest::newRow("login and password") << "demo"
                                            << "demo12345" << false << "demo"
                                            << "demo12345";
        QTest::newRow("after a social login") << "demo"
                                              << "demo12345" << true << "held"
                                              << "held-pass";
        // An empty stored login counts as no login at all, so the remembered password is not
        // filled in either, just as after a social login.
        QTest::newRow("empty login is none") << ""
                                             << "demo12345" << false << "held"
                                             << "held-pass";
    }
    void test_activate_fills_the_fields() {
        QFETCH(QString, stored_user);
        QFETCH(QString, remembered_pass);
        QFETCH(bool, is_soc);
        QFETCH(QString, login_shown);
        QFETCH(QString, pass_shown);
        // Stored before the Screen and the user model come into being, because the model takes its
        // current user from the store.
        if (stored_user != QLatin1String("-"))
            app::LocalStore::set_current_user(stored_user);
        Screen screen;
        app::UserModel* user = ApiModel::user_model();
        if (remembered_pass != QLatin1String("-"))
            user->current_pass = remembered_pass;
        user->is_soc = is_soc;
        screen.fill(QStringLiteral("held"), QStringLiteral("held-pass"));
        // The constructor has activated the controller once already. Activating it again over the
        // "held" texts shows which fields are overwritten and which are left.
        screen.ctrl.activate();
        QCOMPARE(screen.login()->text(), login_shown);
        QCOMPARE(screen.pass()->text(), pass_shown);
    }

    void test_first_run_shows_empty_fields_with_placeholders() {
        Screen screen;
        QVERIFY(!app::LocalStore::current_user());
        for (InputField* field : {screen.login(), screen.pass()}) {
            QCOMPARE(field->text(), QString());
            QVERIFY(placeholder_shows(field));
        }
    }

    void test_enter_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ui_enabled");
        QTest::addColumn<bool>("log_opens");
        QTest::addColumn<bool>("attempt");
        QTest::newRow("the log pair") << LOG_LOGIN << LOG_PASS << true << true << false;
        // Both halves of the pair are compared with their case. One wrong capital, or a wrong
        // second half, makes it an ordinary login that goes to the site.
        QTest::newRow("log pair, capital in the login") << "Log" << LOG_PASS << true << false << true;
        QTest::newRow("log pair, capital in the password")
            << LOG_LOGIN << "showmethelogpleasE" << true << false << true;
        QTest::newRow("only the login of the pair") << LOG_LOGIN << "x" << true << false << true;
        QTest::newRow("an ordinary pair") << "nobody"
                                          << "x" << true << false << true;
        // While the interface is locked, enter neither opens the log nor starts an attempt, and
        // the texts stay in the fields.
        QTest::newRow("locked: the log pair") << LOG_LOGIN << LOG_PASS << false << false << false;
        QTest::newRow("locked: an ordinary pair") << "nobody"
                                                  << "x" << false << false << false;
    }
    void test_enter() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, ui_enabled);
        QFETCH(bool, log_opens);
        QFETCH(bool, attempt);
        // A known earlier user, with the social flag set below, makes an untouched model
        // distinguishable from one the click has rewritten.
        app::LocalStore::set_current_user(QStringLiteral("before"));
        Screen screen;
        ApiModel::user_model()->is_soc = true;
        screen.fill(login, password);
        screen.shell.root->set_ui_enabled(ui_enabled);
        screen.click_enter();

        QCOMPARE(screen.log_shows(), log_opens);
        app::UserModel* user = ApiModel::user_model();
        if (attempt) {
            // Stored before the site has said anything.
            QVERIFY(_site.site->requests().isEmpty());
            QCOMPARE(app::LocalStore::current_user(), std::optional<QString>(login));
            QCOMPARE(user->current_user, std::optional<QString>(login));
            QCOMPARE(user->current_pass, std::optional<QString>(password));
            QVERIFY(!user->is_soc);
            QTRY_VERIFY(!screen.shown_error().isEmpty());
            // The exact list also shows that one click makes one attempt, and that a refused login
            // is followed by no broadcast request.
            QCOMPARE(_site.commands(), (QStringList{QStringLiteral("orbel.auth.get.sid"),
                                                    QStringLiteral("orbel.auth.auth.user")}));
        } else {
            QCOMPARE(app::LocalStore::current_user(), std::optional<QString>(QStringLiteral("before")));
            QCOMPARE(user->current_user, std::optional<QString>(QStringLiteral("before")));
            QVERIFY(!user->current_pass);
            QVERIFY(user->is_soc);
            QVERIFY(screen.shown_error().isEmpty());
            QCOMPARE(screen.login()->text(), login);
            QCOMPARE(screen.pass()->text(), password);
            screen.shell.root->set_ui_enabled(true);
            // An empty list shows that neither a locked click nor the opening of the log sent a
            // login to the site.
            QCOMPARE(commands_after_fence(_site), QStringList());
        }
    }

    void test_no_log_entry_in_the_deployment_opens_nothing() {
        QFile file(_site.dir.filePath(QStringLiteral("bare.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("server"), _site.site->host()},
                                             {QStringLiteral("dev_pass"), _site.config.dev_pass}})
                       .toJson());
        // Closed before loading, so that the buffered content is in the file when the settings
        // read it.
        file.close();
        QVERIFY(app::Settings::load_deployment(file.fileName()).isEmpty());
        // The configured login is now empty, the same as an untouched field. A bare comparison
        // would match, so an empty entry has to count as no entry.
        QVERIFY(app::Settings::log_login().isEmpty());
        Screen screen;
        screen.click_enter(); // both fields empty, as is the pair
        // The error is read below without waiting, so an empty login is refused before the click
        // returns.
        QVERIFY(!screen.log_shows());
        // An empty login is a wrong login.
        QCOMPARE(screen.shown_error(), app::OrbelError::get_error_message(app::OrbelError::NO_USER));
    }

    void test_disabled_buttons_do_nothing() {
        Screen screen;
        screen.show();
        // Showing the window made the liveness request; it is dropped here so that the record
        // compared later holds nothing from before the clicks.
        _site.site->clear_requests();
        kit::Button* enter = screen.view()->enter_btn();
        screen.fill(LOG_LOGIN, LOG_PASS);
        screen.ctrl.set_enabled(false);
        // The second call finds the buttons already off. Repeating a state, here and when they are
        // turned on again below, must leave them working.
        screen.ctrl.set_enabled(false);
        screen.click(enter);
        QVERIFY(!screen.log_shows());
        // The ordinary pair is tried as well as the log pair, since the two take different ways
        // after a click.
        screen.fill(QStringLiteral("nobody"), QStringLiteral("x"));
        screen.click(enter);
        QVERIFY(!app::LocalStore::current_user());
        QCOMPARE(commands_after_fence(_site), QStringList());
        QCOMPARE(screen.login()->text(), QStringLiteral("nobody")); // the fence's outcome is not the screen's

        screen.ctrl.set_enabled(true);
        screen.ctrl.set_enabled(true);
        screen.fill(LOG_LOGIN, LOG_PASS);
        screen.click(enter);
        QVERIFY(screen.log_shows());
    }

    void test_social_buttons_and_success_open_their_screens() {
        QSKIP("the shell has no VK, Facebook or broadcast screen yet, nor a way for a test to put one in: "
              "nothing shows that activate_login_vk_view, activate_login_fb_view or activate_video_view ran");
    }

    void test_outcome_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("code"); // -1: success
        // The failing rows have passwords of their own that nothing else contains, so a hit in the
        // log, the debug output or a file can come only from the attempt.
        QTest::newRow("wrong login") << "nobody"
                                     << "secret-one" << app::OrbelError::NO_USER;
        QTest::newRow("wrong password") << "demo"
                                        << "secret-two" << app::OrbelError::AUTH_USER_ERROR;
        QTest::newRow("empty login") << ""
                                     << "secret-three" << app::OrbelError::NO_USER;
        QTest::newRow("success") << "demo"
                                 << "demo12345" << -1;
    }
    void test_outcome() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(int, code);
        Screen screen;
        Journal lookups; // the publish point lookup that a success starts
        for (const QString& type : {app::BroadcastApi::UPDATE_SUCCESS, app::BroadcastApi::UPDATE_FAIL})
            ApiModel::broadcast_api()->add_event_listener(type, &lookups, &Journal::on_event);
        // Set up after the screen is built and before the click, so it catches whatever the
        // attempt prints, up to the end of the case.
        DebugCapture debug;
        screen.fill(login, password);
        screen.click_enter();

        if (code < 0) {
            // The lookup's success is the last step of the chain, so waiting for it covers the
            // login, the broadcast and its address.
            QTRY_COMPARE(lookups.types, QStringList{app::BroadcastApi::UPDATE_SUCCESS});
            QVERIFY(_site.commands().contains(devsite::Site::ADDRESS_ENDPOINT));
            QVERIFY(screen.shown_error().isEmpty());
            QCOMPARE(screen.login()->text(), login);
        } else {
            QTRY_COMPARE(screen.shown_error(), app::OrbelError::get_error_message(code));
        }
        // The password went to the site and nowhere else.
        QVERIFY(!app::Log::text().contains(password));
        QVERIFY(!debug.lines().join(QLatin1Char('\n')).contains(password));
        // The login is written to the store, the password is not. It may stay in the user model,
        // from which the next visit fills the field again.
        QVERIFY(!stored_in_a_file(password));
        if (code < 0)
            return;

        QVERIFY(screen.shown_error().endsWith(_site.site->host()));
        QCOMPARE(screen.login()->text(), QString());
        QCOMPARE(screen.pass()->text(), QString());
        QVERIFY(placeholder_shows(screen.login()));
        QVERIFY(placeholder_shows(screen.pass()));
        // A refused login must not go on to look for a broadcast, so neither outcome of the lookup
        // has been reported.
        QVERIFY(lookups.types.isEmpty());

        // The pair was kept before the attempt: the next visit shows it again.
        screen.shell.root->activate_view(&screen.ctrl);
        QCOMPARE(screen.login()->text(), login);
        // For the empty login nothing is filled in, so the password remembered with it stays out
        // of the field as well.
        QCOMPARE(screen.pass()->text(), login.isEmpty() ? QString() : password);

        // The screen no longer listens: another attempt's outcome leaves the fields alone.
        screen.fill(QStringLiteral("mine"), QStringLiteral("kept"));
        // An empty login fails before the call returns, so the fields can be checked at once. If
        // the controller were still subscribed, this failure would have cleared them.
        ApiModel::login(QString(), QString());
        QCOMPARE(screen.login()->text(), QStringLiteral("mine"));
        QCOMPARE(screen.pass()->text(), QStringLiteral("kept"));
    }

    void test_other_failures_keep_the_fields_and_the_subscription() {
        Screen screen;
        // The site answers the next authorisation with an error that is neither a wrong login nor
        // a wrong password. Those two clear the fields and end the subscription; this one must do
        // neither, so the user can try again with the same texts.
        _site.site->fail_next(QStringLiteral("orbel.auth.auth.user"), app::OrbelError::WRONG_DEV_ID,
                              QStringLiteral("dev id"));
        screen.fill(QStringLiteral("demo"), QStringLiteral("demo12345"));
        screen.click_enter();
        QTRY_COMPARE(screen.shown_error(), app::OrbelError::get_error_message(app::OrbelError::WRONG_DEV_ID));
        QCOMPARE(screen.login()->text(), QStringLiteral("demo"));
        QCOMPARE(screen.pass()->text(), QStringLiteral("demo12345"));
        // Still listening to the attempt's outcome.
        ApiModel::login(QString(), QString());
        // The cleared field proves the subscription: the screen reacted to a failure it did not
        // start. In test_outcome the same call leaves the fields alone.
        QCOMPARE(screen.login()->text(), QString());
        QCOMPARE(screen.shown_error(), app::OrbelError::get_error_message(app::OrbelError::NO_USER));
    }

    void test_cleanup_releases_the_view_and_survives_a_late_outcome() {
        Screen screen;
        // A QPointer turns null when its object is deleted, so the check after cleanup() proves
        // that the view was destroyed and not merely let go.
        QPointer<LoginView> view = screen.view();
        screen.fill(QStringLiteral("nobody"), QStringLiteral("x"));
        screen.click_enter();
        // The attempt is still on its way here. Its answer arrives with the view gone, and
        // handling it must not touch the fields.
        screen.ctrl.cleanup();
        QVERIFY(!view);
        QVERIFY(!screen.ctrl.view());
        screen.ctrl.set_enabled(true); // nothing left to attach
        // The message still appears, because the overlay belongs to the shell and not to the login
        // screen that was cleaned up.
        QTRY_COMPARE(screen.shown_error(), app::OrbelError::get_error_message(app::OrbelError::NO_USER));
    }

    void test_drawn_with_its_russian_texts_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("landscape") << QSize(960, 640);
        QTest::newRow("portrait") << QSize(640, 960);
    }
    void test_drawn_with_its_russian_texts() {
        QFETCH(QSize, size);
        Screen screen(size);
        screen.show();
        LoginView* view = screen.view();
        QCOMPARE(label_of(view->enter_btn()), QStringLiteral("Войти"));
        QCOMPARE(label_of(view->enter_vk_btn()), QStringLiteral("Войти через ВКонтакте"));
        QCOMPARE(label_of(view->enter_fb_btn()), QStringLiteral("Войти через Facebook"));

        // Taken after show() has waited for the window to be exposed, so there is a drawn frame to
        // read.
        const QImage image = screen.shell.window.grabWindow();
        keep(image, QStringLiteral("login_%1x%2").arg(size.width()).arg(size.height()));
        // Each button's label is drawn in white on the button.
        for (const kit::Button* btn : {view->enter_btn(), view->enter_vk_btn(), view->enter_fb_btn()}) {
            // qGray runs from 0 to 255, so above 230 is close to white. More than 100 such pixels
            // are asked for, which a few bright edge pixels would not reach.
            const int light = pixels_where(image, scene_rect(btn), [](QRgb p) { return qGray(p) > 230; });
            QVERIFY2(light > 100, qPrintable(label_of(btn)));
        }
        // The placeholders are drawn, in grey, inside the form's white boxes.
        for (const InputField* field : {screen.login(), screen.pass()}) {
            const QRectF r = scene_rect(field);
            // The band from 90 to 200 leaves out the white box and near-black pixels, so what it
            // counts is the grey text and its smoothed edges.
            const int grey = pixels_where(image, r, [](QRgb p) { return qGray(p) > 90 && qGray(p) < 200; });
            const int white = pixels_where(image, r, [](QRgb p) { return qGray(p) > 250; });
            QVERIFY(grey > 30);
            // More than half of the field must be nearly white, which shows that the box lies
            // behind the text and that nothing covers it.
            QVERIFY(white > r.width() * r.height() / 2);
        }
    }

    // The whole chain through the shell's own login screen: the liveness
    // check of the activation gets no answer in 20000 ms, the shell shows the
    // time-out and turns the login screen's buttons off; the next check that
    // is answered turns them on again.
    void test_a_timed_out_liveness_check_disables_the_shells_login_buttons() {
        Shell shell(QSize(960, 640));
        // Arranged before the window is shown, because the showing itself sends the check that has
        // to stay unanswered.
        _site.site->stall_next(QStringLiteral("orbel.test.preved"));
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        // The request must have reached the site before the clock is moved by hand; otherwise the
        // time could pass before the check has begun.
        QTRY_COMPARE(_site.commands(), QStringList{QStringLiteral("orbel.test.preved")});
        shell.clock.advance(500); // the shell shows its login screen
        app::LoginCtrl* ctrl = shell.root->login_ctrl();
        QCOMPARE(shell.root->current_controller(), ctrl);
        // With the 500 ms above this makes 19999, one short of the limit, and no error may show
        // yet. The single millisecond that follows reaches 20000.
        shell.clock.advance(19499);
        QVERIFY(shell.shown_error().isEmpty());
        shell.clock.advance(1);
        QCOMPARE(shell.shown_error(), app::OrbelError::get_error_message(app::OrbelError::TIMEOUT));
        QVERIFY(!shell.root->inet_live());
        ::click(&shell.window, static_cast<app::ErrorView*>(shell.root->error_ctrl()->view())->ok_btn());
        QVERIFY(shell.shown_error().isEmpty());

        // The catalogue the shell loads behind its login screen is no login.
        QTRY_VERIFY(_site.commands().contains(QStringLiteral("orbel.broadcast.rubric.list")));
        // Cleared once the catalogue request has arrived. Arriving later, it would be counted as
        // something the dead buttons had sent.
        _site.site->clear_requests();
        LoginView* view = ctrl->login_view();
        view->field_login()->set_text(QStringLiteral("demo"));
        view->field_pass()->set_text(QStringLiteral("demo12345"));
        ::click(&shell.window, view->enter_btn());
        // Both ways through the enter button are tried while it is off. These texts stay in the
        // fields, so the click after the connection is back opens the log with them.
        view->field_login()->set_text(LOG_LOGIN);
        view->field_pass()->set_text(LOG_PASS);
        ::click(&shell.window, view->enter_btn());
        QVERIFY(!log_shows(shell));
        QCOMPARE(commands_after_fence(_site), QStringList());

        _site.site->release_stalled();
        // A new check is made by hand, since the window is already active and showing it again is
        // not what is tested. Its answer is what turns the buttons on.
        app::OrbelApi::check_api_live();
        QTRY_VERIFY(shell.root->inet_live());
        ::click(&shell.window, view->enter_btn());
        QTRY_VERIFY(log_shows(shell));
    }

private:
    // The same conditions as in Screen::log_shows(), for the case that uses the shell's own login
    // screen and so has no Screen.
    static bool log_shows(const Shell& shell) {
        QQuickItem* overlay = shell.root->log_ctrl()->view();
        return overlay && overlay->isVisible() && overlay->parentItem() == shell.root.get();
    }

    SiteFixture _site;
    QString _deployment;
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
