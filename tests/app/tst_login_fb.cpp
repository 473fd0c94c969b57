/*
 * Runs the Facebook login through the application shell by clicking its real buttons, then judges
 * the outcome by the current controller, the message shown, the access token and the commands the
 * test site received. A case first prepares the site or a token, opens the login screen with
 * start_shell and then calls press_fb, which also starts watching the pages of the web view. With
 * a token already in FbApi the login goes straight to the site calls. Failures queued at the site
 * must be in place before the click, because the calls start from it.
 */
#include "Main.h"
#include "controller/LoginCtrl.h"
#include "controller/LoginFbCtrl.h"
#include "controller/VideoCtrl.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/UserModel.h"
#include "model/fbApiWrappers/FbError.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "utils/uis/BackBtn.h"
#include "view/LoginView.h"

#include "platform/fb/FbSession.h"

#include <QTest>

#include "Journal.h"
#include "Shell.h"
#include "SocialFixture.h"
#include "WebTestMain.h"

namespace {
// Pages in the web view, and the site calls that follow them, may take longer than the 5 seconds
// the QTRY macros wait by default.
constexpr int PAGE_MS = 15000;

QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}
} // namespace

// Login through Facebook in the real web view against the stand-in dialog:
// the library's login, a session restored from the credential store, the
// back lock during the site login, and a refusal.
class TestLoginFb : public QObject {
    Q_OBJECT
private slots:
    // The variable reads as 0 when it is unset or not a number, so the credential store is used
    // only where the run asks for it with 1.
    void initTestCase() {
        _keyring = qEnvironmentVariableIntValue("ORBEL_EXPECT_KEYRING") == 1;
        QVERIFY(_site.start_social());
    }
    void init() { _site.begin_test(); }
    // Forgets the saved session before the site is torn down; left in the store, it would be
    // restored in the next case and that one would skip the dialog.
    void cleanup() {
        platform::FbSession::forget(app::Settings::fb_app_id());
        _site.end_test();
    }

    void test_the_dialog_login_ends_on_the_broadcast() {
        DebugCapture debug;
        start_shell();
        Journal lookup;
        // The listener is added before the click so that the lookup's success cannot pass unseen.
        // That event is the end of the whole chain: dialog, site login, then the lookup of the
        // user's broadcast.
        app::ApiModel::broadcast_api()->add_event_listener(app::BroadcastApi::UPDATE_SUCCESS, &lookup,
                                                           &Journal::on_event);
        PageWatch& page = press_fb();
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/dialog/oauth/")), PAGE_MS);
        page.fill_and_press(QStringLiteral("allow"), QStringLiteral("newbie"), QStringLiteral("newbie12345"));
        QTRY_VERIFY_WITH_TIMEOUT(!lookup.types.isEmpty(), PAGE_MS);
        QCOMPARE(shell().root->current_controller(), shell().root->video_ctrl());
        QVERIFY(app::ApiModel::user_model()->is_soc);
        QCOMPARE(app::ApiModel::user_model()->current_user, QStringLiteral("newbie"));
        const QString token = app::FbApi::access_token();
        QVERIFY(!token.isEmpty());
        QVERIFY(!shell().root->login_fb_ctrl()->back_locked());
        QVERIFY(shell().shown_error().isEmpty());
        VERIFY_NO_SECRETS(_site, QStringList{token});
    }

    void test_a_restored_session_skips_the_pages() {
        if (!_keyring)
            QSKIP("the saved session lives in the credential store; this run has none");
        const QString token = _site.site->grant_social_token(QStringLiteral("fb"), QStringLiteral("newbie"));
        // Saved before the shell starts, because the session is restored during its start. The
        // token turns up in FbApi some time later, hence the waiting comparison after it.
        QVERIFY(platform::FbSession::save(app::Settings::fb_app_id(), token));
        start_shell();
        QTRY_COMPARE(app::FbApi::access_token(), token);
        Journal lookup;
        app::ApiModel::broadcast_api()->add_event_listener(app::BroadcastApi::UPDATE_SUCCESS, &lookup,
                                                           &Journal::on_event);
        PageWatch& page = press_fb();
        QTRY_VERIFY_WITH_TIMEOUT(!lookup.types.isEmpty(), PAGE_MS);
        // Neither the web view nor the site saw the dialog: no page was loaded, and the command
        // list has no entry for it.
        QVERIFY(page.seen.isEmpty());
        QCOMPARE(shell().root->current_controller(), shell().root->video_ctrl());
        QVERIFY(!_site.commands().contains(QStringLiteral("fb.dialog.oauth")));
        QCOMPARE(app::ApiModel::user_model()->current_user, QStringLiteral("newbie"));
        VERIFY_NO_SECRETS(_site, QStringList{token});
    }

    void test_back_does_nothing_while_the_site_login_runs() {
        start_shell();
        app::FbApi::set_access_token(
            _site.site->grant_social_token(QStringLiteral("fb"), QStringLiteral("newbie")));
        // The two calls work together: the next site login is held back without an answer and,
        // once released, is answered with error 1050. This keeps the login running for as long as
        // the checks on the lock need.
        _site.site->fail_next(QStringLiteral("orbel.auth.social.user"), 1050, QStringLiteral("no user"));
        _site.site->stall_next(QStringLiteral("orbel.auth.social.user"));
        press_fb();
        app::LoginFbCtrl* fb = shell().root->login_fb_ctrl();
        // The lock is looked at only once the request has reached the site, when the login is
        // certainly under way.
        QTRY_VERIFY(_site.commands().contains(QStringLiteral("orbel.auth.social.user")));
        QVERIFY(fb->back_locked());
        click_back();
        QCOMPARE(shell().root->current_controller(), fb);
        // The ignored click must not have logged Facebook out either, as a working back does
        // further down.
        QVERIFY(!app::FbApi::access_token().isEmpty());

        // After the failure's message back leads out, and Facebook is logged out.
        _site.site->release_stalled();
        QTRY_COMPARE(shell().shown_error(), app::OrbelError::get_error_message(app::OrbelError::NO_USER));
        QVERIFY(!fb->back_locked());
        QCOMPARE(shell().root->current_controller(), fb);
        click_back();
        QCOMPARE(shell().root->current_controller(), shell().root->login_ctrl());
        QVERIFY(app::FbApi::access_token().isEmpty());
    }

    // The lookup of the user's broadcast fails after the site login: its
    // message shows and announces nothing, and back must still lead out.
    void test_back_leads_out_after_the_broadcast_lookup_failed() {
        start_shell();
        app::FbApi::set_access_token(
            _site.site->grant_social_token(QStringLiteral("fb"), QStringLiteral("newbie")));
        // The site login itself succeeds here; the failure hits the call after it, so the user is
        // logged in but still on the Facebook screen.
        _site.site->fail_next(QStringLiteral("orbel.broadcast.list.by.user"), 1045, QStringLiteral("gone"));
        press_fb();
        app::LoginFbCtrl* fb = shell().root->login_fb_ctrl();
        QTRY_VERIFY(!shell().shown_error().isEmpty());
        QCOMPARE(shell().root->current_controller(), fb);
        click_back();
        QCOMPARE(shell().root->current_controller(), shell().root->login_ctrl());
        // Read after back has already worked, so the case does not settle whether the lock was
        // open when the message appeared.
        QVERIFY(!fb->back_locked());
        QVERIFY(app::FbApi::access_token().isEmpty());
    }

    // A session the site calls started or expired is asked for again at once,
    // a few times in a row at most.
    void test_stale_sessions_are_renewed_silently_data() {
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<bool>("logged_in");
        QTest::newRow("started once") << QList<int>{3000} << true;
        QTest::newRow("expired, then started") << QList<int>{1005, 3000} << true;
        // The first request and MAX_RENEWALS repeats all fail, one more than the model will put up
        // with. The parentheses matter: they make a list of that many 3000s, where braces would
        // make a list of two numbers.
        QTest::newRow("stale for ever") << QList<int>(app::ApiModel::MAX_RENEWALS + 1, 3000) << false;
    }
    void test_stale_sessions_are_renewed_silently() {
        QFETCH(QList<int>, codes);
        QFETCH(bool, logged_in);
        start_shell();
        app::FbApi::set_access_token(
            _site.site->grant_social_token(QStringLiteral("fb"), QStringLiteral("newbie")));
        // Queued failures are used up in order, one for each request for a session, and the
        // request after the last of them is answered normally.
        for (int code : codes)
            _site.site->fail_next(QStringLiteral("orbel.auth.get.sid"), code, QStringLiteral("stale"));
        press_fb();
        if (logged_in) {
            QTRY_COMPARE(shell().root->current_controller(), shell().root->video_ctrl());
            QVERIFY(shell().shown_error().isEmpty());
        } else {
            QTRY_COMPARE(shell().shown_error(), app::OrbelError::get_error_message(3000));
            QCOMPARE(shell().root->current_controller(), shell().root->login_fb_ctrl());
            QVERIFY(!shell().root->login_fb_ctrl()->back_locked());
        }
        // Every failure costs one request and a successful login needs one more: the codes 1005
        // and 3000 make three. For the endless case the count shows that the model stopped at its
        // limit.
        QCOMPARE(_site.commands().count(QStringLiteral("orbel.auth.get.sid")),
                 codes.size() + (logged_in ? 1 : 0));
    }

    void test_a_refused_dialog_shows_the_facebook_message_on_the_login_screen() {
        start_shell();
        PageWatch& page = press_fb();
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/dialog/oauth/")), PAGE_MS);
        page.fill_and_press(QStringLiteral("deny"), QStringLiteral("newbie"), QStringLiteral("newbie12345"));
        // Unlike a failure of the site login, which leaves the user on the Facebook screen, a
        // refusal leads back to the login screen. It must be usable again, and the site must not
        // have been asked to log anyone in.
        QTRY_COMPARE_WITH_TIMEOUT(shell().shown_error(), app::FbError::FB_AUTH_ERROR, PAGE_MS);
        QCOMPARE(shell().root->current_controller(), shell().root->login_ctrl());
        QVERIFY(shell().root->ui_enabled());
        QVERIFY(!_site.commands().contains(QStringLiteral("orbel.auth.social.user")));
    }

private:
    Shell& shell() { return *_site.shell; }

    void start_shell() { QVERIFY(_site.open_login_screen()); }

    // Clicks the middle of the button in window coordinates, so the click takes the same way as a
    // user's. The returned watch belongs to the fixture and is replaced by the next call, which
    // ends the life of the earlier reference.
    PageWatch& press_fb() {
        app::LoginView* login = _site.shell->root->login_ctrl()->login_view();
        QTest::mouseClick(&_site.shell->window, Qt::LeftButton, {},
                          scene_rect(login->enter_fb_btn()).center().toPoint());
        app::LoginFbCtrl* fb = _site.shell->root->login_fb_ctrl();
        _page = std::make_unique<PageWatch>(fb->browser()->loader());
        return *_page;
    }

    // Sends the click whether or not back is locked, so a case can check that a locked button does
    // nothing.
    void click_back() {
        QQuickItem* back = _site.shell->root->login_fb_ctrl()->browser()->back_btn();
        QTest::mouseClick(&_site.shell->window, Qt::LeftButton, {}, scene_rect(back).center().toPoint());
    }

    SocialFixture _site;
    std::unique_ptr<PageWatch> _page;
    bool _keyring = false;
};

ORBEL_WEB_TEST_MAIN(TestLoginFb)
#include "tst_login_fb.moc"
