/*
 * Runs the VK login in a real web view against a local site and checks on which screen each run
 * ends. The site starts once in initTestCase(), and init() and cleanup() bracket each test.
 * open_vk_login() is the shared first step: it opens the login screen, clicks the VK button and
 * leaves a new PageWatch in _page, through which the test fills in forms and waits for pages.
 * Results are read from the current controller, the shown error and the commands that _site has
 * recorded.
 */
#include "Main.h"
#include "controller/LoginCtrl.h"
#include "controller/LoginVkCtrl.h"
#include "controller/VideoCtrl.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastModel.h"
#include "model/UserModel.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "model/vkApiWrappers/UrlParams.h"
#include "model/vkApiWrappers/VkTokenExchange.h"
#include "utils/uis/BackBtn.h"
#include "view/LoginView.h"

#include "kit/uis/Button.h"

#include <QTest>

#include "Journal.h"
#include "Shell.h"
#include "SocialFixture.h"
#include "WebTestMain.h"

namespace {
// Upper limit for one wait. The QTRY macros go on as soon as their condition holds, so a passing
// run does not spend it.
constexpr int PAGE_MS = 15000;

// Maps the item's own rectangle through the position and scale of its parents, so that the centre
// of the result is a point a click on the window can use.
QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}
} // namespace

// Login through VK in the real web view against the stand-in VK pages: the
// code flow to the broadcast, and each way it ends early.
class TestLoginVk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        devsite::UserConfig banned;
        banned.login = QStringLiteral("banned");
        banned.password = QStringLiteral("banned12345");
        banned.nick = QStringLiteral("Забаненный");
        // Must differ from 100001, the VK id that the demo account reports in the code flow test.
        banned.vk_user_id = QStringLiteral("100077");
        banned.broadcast = devsite::BroadcastConfig{QStringLiteral("Запрещённая"), QString(), 0, 0, 4};
        _site.config.users.append(banned);
        // The account is added to the config before this start. If the check fails, Qt Test runs
        // none of the test functions.
        QVERIFY(_site.start_social());
    }
    void init() { _site.begin_test(); }
    void cleanup() { _site.end_test(); }

    void test_the_code_flow_ends_on_the_broadcast() {
        DebugCapture debug;
        open_vk_login();
        // A failed check inside open_vk_login() returns from that helper only. Without this test
        // the code would go on with a _page that is null or left over from an earlier case.
        if (QTest::currentTestFailed())
            return;
        PageWatch& page = *_page;
        page.fill_and_press(QStringLiteral("allow"), QStringLiteral("demo"), QStringLiteral("demo12345"));
        // The first time VK asks whether the application may have access.
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/grant_access")), PAGE_MS);
        // Listens before the press that grants access, so that the lookup's success cannot arrive
        // unheard.
        Journal lookup;
        app::ApiModel::broadcast_api()->add_event_listener(app::BroadcastApi::UPDATE_SUCCESS, &lookup,
                                                           &Journal::on_event);
        page.fill_and_press(QStringLiteral("allow"));
        QTRY_VERIFY_WITH_TIMEOUT(!lookup.types.isEmpty(), PAGE_MS);

        QCOMPARE(shell().root->current_controller(), shell().root->video_ctrl());
        QVERIFY(app::ApiModel::user_model()->is_soc);
        QCOMPARE(app::ApiModel::user_model()->current_user, QStringLiteral("demo"));
        QCOMPARE(app::VkApi::user_id(), QStringLiteral("100001"));
        QVERIFY(!app::VkApi::access_token().isEmpty());
        QVERIFY(shell().shown_error().isEmpty());
        QStringList commands = _site.commands();
        QVERIFY2(commands.indexOf(QStringLiteral("vk.access_token")) <
                     commands.indexOf(QStringLiteral("orbel.auth.social.user")),
                 qPrintable(commands.join(QLatin1Char(' '))));

        // Takes the code from the addresses the web view went through. If /blank.html was seen
        // more than once, the last one counts.
        QString code;
        for (const QUrl& url : page.seen)
            if (url.path() == QStringLiteral("/blank.html"))
                code = app::UrlParams(url.toString()).text(QStringLiteral("code"));
        VERIFY_NO_SECRETS(_site,
                          (QStringList{code, app::VkApi::access_token(), SocialFixture::CLIENT_SECRET}));
    }

    void test_a_deny_returns_to_the_login_screen_in_silence() {
        open_vk_login();
        if (QTest::currentTestFailed())
            return;
        PageWatch& page = *_page;
        page.fill_and_press(QStringLiteral("deny"), QStringLiteral("demo"), QStringLiteral("demo12345"));
        QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), shell().root->login_ctrl(), PAGE_MS);
        QVERIFY(shell().shown_error().isEmpty());
        QVERIFY(shell().root->ui_enabled());
        // A refusal yields no code, so the exchange must not even be requested.
        QVERIFY(!_site.commands().contains(QStringLiteral("vk.access_token")));
    }

    // An exchange that fails returns in silence; a token the exchange did not
    // deliver is the site's to refuse, and its message shows on the browser screen.
    void test_an_exchange_that_fails_data() {
        // The body of the test matches these strings one by one, and a name it does not know ends
        // in the 401 branch. A new kind of fault therefore needs a branch as well as a row.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("to_login");
        QTest::newRow("HTTP 500") << "500" << true;
        QTest::newRow("garbage") << "garbage" << true;
        QTest::newRow("broken off") << "drop" << true;
        QTest::newRow("no answer") << "stall" << true;
        QTest::newRow("code refused") << "refuse" << false;
    }
    void test_an_exchange_that_fails() {
        QFETCH(QString, fault);
        QFETCH(bool, to_login);
        const QString command = QStringLiteral("vk.access_token");
        // The fault is set before the login opens, so it is in place when the exchange request
        // comes.
        if (fault == QLatin1String("500"))
            _site.site->fail_next(command, 500, QString());
        else if (fault == QLatin1String("garbage"))
            _site.site->answer_next_raw(command, "<html>not json");
        else if (fault == QLatin1String("drop"))
            _site.site->drop_next(command);
        else if (fault == QLatin1String("stall"))
            _site.site->stall_next(command);
        else
            _site.site->fail_next(command, 401, QStringLiteral("invalid_grant"));
        open_vk_login();
        if (QTest::currentTestFailed())
            return;
        PageWatch& page = *_page;
        page.fill_and_press(QStringLiteral("allow"), QStringLiteral("demo"), QStringLiteral("demo12345"));
        // The grant page is shown only the first time. If access was given before, the flow goes
        // straight to the exchange, so either sign ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/grant_access")) ||
                                     _site.commands().contains(command),
                                 PAGE_MS);
        if (page.completed_at(QStringLiteral("/grant_access")))
            page.fill_and_press(QStringLiteral("allow"));
        // The request must have reached the site before the clock moves below.
        QTRY_VERIFY_WITH_TIMEOUT(_site.commands().contains(command), PAGE_MS);
        // No answer comes in this row, so the timeout has to end the wait. Moving the virtual
        // clock by TIMEOUT_MS does that without waiting in real time.
        if (fault == QLatin1String("stall")) {
            QVERIFY(!shell().root->ui_enabled());
            shell().clock.advance(app::VkTokenExchange::TIMEOUT_MS);
        }
        app::LoginVkCtrl* vk = shell().root->login_vk_ctrl();
        if (to_login) {
            QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), shell().root->login_ctrl(),
                                      PAGE_MS);
            QVERIFY(shell().shown_error().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!shell().shown_error().isEmpty(), PAGE_MS);
            QCOMPARE(shell().root->current_controller(), vk);
            QVERIFY(!app::ApiModel::user_model()->is_soc);
        }
        // Holds for both outcomes: whether in silence or with a message, a failed exchange must
        // not leave the screen locked.
        QVERIFY(shell().root->ui_enabled());
        _site.site->release_stalled();
    }

    void test_a_banned_broadcast_ends_on_the_login_screen() {
        open_vk_login();
        if (QTest::currentTestFailed())
            return;
        PageWatch& page = *_page;
        page.fill_and_press(QStringLiteral("allow"), QStringLiteral("banned"), QStringLiteral("banned12345"));
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/grant_access")), PAGE_MS);
        page.fill_and_press(QStringLiteral("allow"));
        // Compared with the application's own text for BANNED, so rewording the message does not
        // break the test.
        QTRY_COMPARE_WITH_TIMEOUT(shell().shown_error(),
                                  app::OrbelError::get_error_message(app::OrbelError::BANNED), PAGE_MS);
        QCOMPARE(shell().root->current_controller(), shell().root->login_ctrl());
        // No broadcast may be left behind by a login that was turned away.
        QVERIFY(!app::BroadcastModel::instance());
    }

    void test_back_at_any_time_leads_to_the_login_screen_data() {
        QTest::addColumn<bool>("never_loads");
        QTest::newRow("on the login form") << false;
        QTest::newRow("on a page that never loads") << true;
    }
    void test_back_at_any_time_leads_to_the_login_screen() {
        QFETCH(bool, never_loads);
        if (never_loads)
            _site.site->stall_next(QStringLiteral("vk.authorize"));
        // With the authorize page held back, waiting for the form could only time out, so the
        // helper is told to stop once the watch is attached.
        open_vk_login(!never_loads);
        if (QTest::currentTestFailed())
            return;
        app::LoginVkCtrl* vk = shell().root->login_vk_ctrl();
        if (never_loads) {
            QTRY_VERIFY(_site.commands().contains(QStringLiteral("vk.authorize")));
            // The interface is still locked here, and the click on the back button has to work all
            // the same.
            QVERIFY(!shell().root->ui_enabled());
        }
        QTest::mouseClick(&shell().window, Qt::LeftButton, {},
                          scene_rect(vk->browser()->back_btn()).center().toPoint());
        QCOMPARE(shell().root->current_controller(), shell().root->login_ctrl());
        QVERIFY(shell().root->ui_enabled());
        // Leaving drops the loader; the page held back is released only after that.
        QVERIFY(!vk->browser()->loader());
        _site.site->release_stalled();
    }

private:
    Shell& shell() { return *_site.shell; }

    // The login screen's VK button, and VK's login form shown.
    void open_vk_login(bool until_the_form = true) {
        QVERIFY(_site.open_login_screen());
        app::LoginView* login = _site.shell->root->login_ctrl()->login_view();
        QTest::mouseClick(&_site.shell->window, Qt::LeftButton, {},
                          scene_rect(login->enter_vk_btn()).center().toPoint());
        app::LoginVkCtrl* vk = _site.shell->root->login_vk_ctrl();
        QCOMPARE(_site.shell->root->current_controller(), vk);
        QVERIFY(vk->browser()->loader());
        // Replaces the watch of the previous case, and is attached before the wait below so that
        // it sees the form arrive.
        _page = std::make_unique<PageWatch>(vk->browser()->loader());
        if (!until_the_form)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(_page->completed_at(QStringLiteral("/authorize")), PAGE_MS);
        QCOMPARE(_page->completed.last().scheme(), QStringLiteral("https"));
        QVERIFY(_site.shell->root->ui_enabled());
    }

    SocialFixture _site;
    // Declared after _site and so destroyed before it, while the fixture that owns the shell still
    // exists.
    std::unique_ptr<PageWatch> _page;
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the definition.
ORBEL_WEB_TEST_MAIN(TestLoginVk)
#include "tst_login_vk.moc"
