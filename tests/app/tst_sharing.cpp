#include "Main.h"
#include "controller/LoginCtrl.h"
#include "controller/SharingCtrl.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/vkApiWrappers/VkApi.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"
#include "utils/uis/FbBtn.h"
#include "utils/uis/VkBtn.h"
#include "view/SharingView.h"

#include "controller/SharingFbCtrl.h"
#include "controller/SharingVkCtrl.h"
#include "controller/VideoCtrl.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/fbApiWrappers/FbError.h"
#include "utils/Hardware.h"
#include "view/ChatView.h"
#include "view/VideoView.h"

#include "platform/media/Camera.h"

#include <QTest>

#include "Shell.h"
#include "SocialFixture.h"
#include "WebTestMain.h"

namespace {
// Upper limit in milliseconds for a wait on a page or on the way back from it; the QTRY macros go
// on as soon as their condition holds.
constexpr int PAGE_MS = 15000;

// Maps the item's own box into the scene, so its scale and those of its parents are in the result:
// a 333-wide button in a row at 640 / 717 gives about 297.
QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Sends the press and release to the window at the item's centre, so it takes the same route as a
// user's tap and reaches a hidden or covered item no more than a finger would.
void click(QQuickWindow& window, const QQuickItem* item) {
    QTest::mouseClick(&window, Qt::LeftButton, {}, scene_rect(item).center().toPoint());
}

} // namespace

// The sharing screen: its layout, the rows' looks from the clients' flags,
// and which taps lead on.
class TestSharing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start_social()); }
    void init() { _site.begin_test(); }
    void cleanup() { _site.end_test(); }

    void test_rows_lie_text_left_button_right_with_equal_gaps_data() {
        // Landscape sizes scale from a base width of 960, portrait ones from 640. The 717 units of
        // a row are the 324 text, the 333 button and three gaps of 20. Portrait 720 x 1280 thus
        // has a plain scale of 1.125 but a row scale of only about 1.004.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");     // the plain scale
        QTest::addColumn<double>("row_scale"); // the rows' pieces
        QTest::addColumn<double>("bg_x");
        QTest::addColumn<double>("back_x");
        QTest::newRow("landscape") << QSize(960, 640) << 1.0 << 1.0 << 0.0 << 17.0;
        QTest::newRow("wide landscape")
            << QSize(1280, 720) << 1280 / 960.0 << 1280 / 960.0 << 0.0 << 17 * 1280 / 960.0;
        // A 640 base is narrower than a 717-unit row: the pieces shrink further.
        QTest::newRow("portrait") << QSize(640, 960) << 1.0 << 640 / 717.0 << -50.0 << 10.0;
        QTest::newRow("tall portrait")
            << QSize(720, 1280) << 720 / 640.0 << 720 / 717.0 << -50 * 720 / 640.0 << 10 * 720 / 640.0;
    }
    void test_rows_lie_text_left_button_right_with_equal_gaps() {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        QFETCH(double, row_scale);
        QFETCH(double, bg_x);
        QFETCH(double, back_x);
        app::SharingView view;
        view.resize(size.width(), size.height(), QString());
        struct Row {
            QQuickItem* btn;
            QQuickItem* share;
            QQuickItem* shared;
            double top;
        };
        // Only the size of the row's pieces follows row_scale. Its top follows the plain scale: at
        // 720 x 1280 the VK row starts at 111 * 1.125 = 124.875.
        for (const Row& row : {Row{view.vk_btn(), view.vk_share_txt(), view.vk_shared_txt(), 111},
                               Row{view.fb_btn(), view.fb_share_txt(), view.fb_shared_txt(), 234}}) {
            const QRectF btn = scene_rect(row.btn);
            const QRectF text = scene_rect(row.shared);
            QCOMPARE(btn.width(), 333 * row_scale);
            QCOMPARE(text.width(), 324 * row_scale);
            QCOMPARE(btn.top(), row.top * scale);
            // The left margin sets the gap that the middle and the right margin must match. At 960
            // x 640 that is (960 - 324 - 333) / 3 = 101.
            const double gap = text.left();
            QVERIFY(gap > 0);
            QCOMPARE(btn.left() - text.right(), gap);
            QCOMPARE(size.width() - btn.right(), gap);
            // Both texts take the same place, since one of the two shows at a time.
            QCOMPARE(scene_rect(row.share), text);
            QCOMPARE(text.center().y(), btn.center().y());
        }
        QCOMPARE(view.bg()->scale(), scale);
        QCOMPARE(view.bg()->x(), bg_x);
        QCOMPARE(view.back_btn()->scale(), scale);
        QCOMPARE(view.back_btn()->x(), back_x);
        QCOMPARE(view.back_btn()->mode(), app::BackMode::TO_TRANS);
    }

    void test_each_row_shows_its_network_flag_data() {
        QTest::addColumn<bool>("vk");
        QTest::addColumn<bool>("fb");
        QTest::newRow("neither") << false << false;
        QTest::newRow("VK only") << true << false;
        QTest::newRow("Facebook only") << false << true;
        QTest::newRow("both") << true << true;
    }
    void test_each_row_shows_its_network_flag() {
        QFETCH(bool, vk);
        QFETCH(bool, fb);
        Shell shell(QSize(960, 640));
        // Set before activate(), which must bring the rows in line with the flags. Both are
        // written in every data row, false too, because they are static and not part of the new
        // Shell.
        app::VkApi::set_shared(vk);
        app::FbApi::set_shared(fb);
        app::SharingCtrl* ctrl = shell.root->sharing_ctrl();
        ctrl->activate();
        app::SharingView* view = ctrl->sharing_view();
        QCOMPARE(view->vk_btn()->shared(), vk);
        QCOMPARE(view->vk_btn()->shared_frame()->isVisible(), vk);
        QCOMPARE(view->vk_btn()->share_frame()->isVisible(), !vk);
        QCOMPARE(view->vk_shared_txt()->isVisible(), vk);
        QCOMPARE(view->vk_share_txt()->isVisible(), !vk);
        QCOMPARE(view->fb_btn()->shared(), fb);
        QCOMPARE(view->fb_shared_txt()->isVisible(), fb);
        QCOMPARE(view->fb_share_txt()->isVisible(), !fb);
    }

    void test_a_shared_network_starts_no_share_and_back_leads_to_the_broadcast() {
        Shell shell(QSize(960, 640));
        shell.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        app::VkApi::set_shared(true);
        app::FbApi::set_shared(true);
        shell.root->activate_sharing_view();
        app::SharingCtrl* ctrl = shell.root->sharing_ctrl();
        QCOMPARE(shell.root->current_controller(), ctrl);
        click(shell.window, ctrl->sharing_view()->vk_btn());
        click(shell.window, ctrl->sharing_view()->fb_btn());
        // No wait is needed: a tap that starts a share changes the controller at once, as
        // test_vk_with_the_login_token_posts_at_once() checks right after its tap.
        QCOMPARE(shell.root->current_controller(), ctrl);
        // While the indicator shows, back does nothing either.
        shell.root->set_ui_enabled(false);
        click(shell.window, ctrl->sharing_view()->back_btn());
        QCOMPARE(shell.root->current_controller(), ctrl);
        shell.root->set_ui_enabled(true);
        click(shell.window, ctrl->sharing_view()->back_btn());
        QCOMPARE(shell.root->current_controller(), shell.root->video_ctrl());
    }

    void test_vk_with_the_login_token_posts_at_once() {
        DebugCapture debug;
        start_live();
        const QString token = _site.site->grant_social_token(QStringLiteral("vk"), QStringLiteral("demo"));
        // With a token and its user id in place the flow has nothing to ask the user, so no
        // authorize page may come up; the command list below shows that the post went out without
        // one.
        app::VkApi::set_access_token(token);
        app::VkApi::set_user_id(QStringLiteral("100001"));
        tap(ctrl()->sharing_view()->vk_btn(), shell().root->sharing_vk_ctrl()->browser());
        QCOMPARE(shell().root->current_controller(), shell().root->sharing_vk_ctrl());
        QCOMPARE(shell().root->sharing_vk_ctrl()->browser()->back_btn()->mode(), app::BackMode::TO_TRANS);
        QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), ctrl(), PAGE_MS);
        QVERIFY(_site.commands().contains(QStringLiteral("vk.wall.post")));
        QVERIFY(!_site.commands().contains(QStringLiteral("vk.authorize")));
        verify_post(QStringLiteral("vk"), *app::BroadcastInfo::title);
        QVERIFY(app::VkApi::shared());
        QVERIFY(ctrl()->sharing_view()->vk_btn()->shared());
        QVERIFY(ctrl()->sharing_view()->vk_shared_txt()->isVisible());
        QVERIFY(!ctrl()->sharing_view()->vk_share_txt()->isVisible());
        QVERIFY(!ctrl()->sharing_view()->fb_shared_txt()->isVisible());
        // A second tap on a shared network starts nothing.
        click(shell().window, ctrl()->sharing_view()->vk_btn());
        QCOMPARE(shell().root->current_controller(), ctrl());
        QCOMPARE(app::Hardware::cam()->limit_bytes_per_s(), app::BroadcastModel::LOW_BW);
        VERIFY_NO_SECRETS(_site, QStringList{token});
    }

    void test_vk_without_a_token_goes_through_the_token_flow() {
        DebugCapture debug;
        start_live();
        // The reference stays good until the next tap(), which replaces the watch it points to.
        PageWatch& page = tap(ctrl()->sharing_view()->vk_btn(), shell().root->sharing_vk_ctrl()->browser());
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/authorize")), PAGE_MS);
        page.fill_and_press(QStringLiteral("allow"), QStringLiteral("demo"), QStringLiteral("demo12345"));
        // The first page took the login, this second one only wants consent, so the press comes
        // without a name and password.
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/grant_access")), PAGE_MS);
        page.fill_and_press(QStringLiteral("allow"));
        QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), ctrl(), PAGE_MS);
        // The token flow itself must deliver the user id; the tests that skip it set this same id
        // by hand.
        QCOMPARE(app::VkApi::user_id(), QStringLiteral("100001"));
        verify_post(QStringLiteral("vk"), *app::BroadcastInfo::title);
        QVERIFY(app::VkApi::shared());
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument in two.
        VERIFY_NO_SECRETS(_site, (QStringList{app::VkApi::access_token(), SocialFixture::CLIENT_SECRET}));
    }

    void test_a_vk_deny_returns_to_the_sharing_screen_in_silence() {
        start_live();
        PageWatch& page = tap(ctrl()->sharing_view()->vk_btn(), shell().root->sharing_vk_ctrl()->browser());
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/authorize")), PAGE_MS);
        // The name and password are the ones that work with allow, so the refusal comes from the
        // deny button alone. It counts as the user's choice: back to sharing, no error, no token.
        page.fill_and_press(QStringLiteral("deny"), QStringLiteral("demo"), QStringLiteral("demo12345"));
        QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), ctrl(), PAGE_MS);
        QVERIFY(shell().shown_error().isEmpty());
        QVERIFY(!app::VkApi::shared());
        QVERIFY(app::VkApi::access_token().isEmpty());
    }

    void test_facebook_posts_through_the_client_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("posted") << false;
        QTest::newRow("refused") << true;
    }
    void test_facebook_posts_through_the_client() {
        QFETCH(bool, refused);
        DebugCapture debug;
        start_live();
        // A Facebook session of this run, as a login or a restored session leaves it.
        const QString token = _site.site->grant_social_token(QStringLiteral("fb"), QStringLiteral("demo"));
        platform::FbClient::init(
            app::Settings::fb_app_id(), [](const std::optional<QJsonObject>&) {}, token);
        app::FbApi::set_access_token(token);
        // The failure must be armed before the tap, since it waits for the next fb.me.feed
        // request.
        if (refused)
            _site.site->fail_next(QStringLiteral("fb.me.feed"), 190, QStringLiteral("refused"));
        // The site may hold posts from before, so the refused case compares with this count
        // instead of zero.
        const int posts = _site.site->social_posts().size();
        tap(ctrl()->sharing_view()->fb_btn(), shell().root->sharing_fb_ctrl()->browser());
        QCOMPARE(shell().root->current_controller(), shell().root->sharing_fb_ctrl());
        QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), ctrl(), PAGE_MS);
        // The controller can be back a moment before the UI is enabled, so this gets a wait of its
        // own.
        QTRY_VERIFY(shell().root->ui_enabled());
        QCOMPARE(app::FbApi::shared(), !refused);
        QCOMPARE(ctrl()->sharing_view()->fb_shared_txt()->isVisible(), !refused);
        // After a refusal the error text shows, the row stays unshared and no post is added. On
        // success the message has a Russian lead-in before the title, which the VK post lacks.
        if (refused) {
            QCOMPARE(shell().shown_error(), app::FbError::FB_SHARE_ERROR);
            QCOMPARE(_site.site->social_posts().size(), posts);
        } else {
            QVERIFY(shell().shown_error().isEmpty());
            verify_post(QStringLiteral("fb"),
                        QStringLiteral("Онлайн-трансляция: ") + *app::BroadcastInfo::title);
        }
        VERIFY_NO_SECRETS(_site, QStringList{token});
    }

    void test_facebook_without_a_token_logs_in_first() {
        DebugCapture debug;
        start_live();
        PageWatch& page = tap(ctrl()->sharing_view()->fb_btn(), shell().root->sharing_fb_ctrl()->browser());
        QTRY_VERIFY_WITH_TIMEOUT(page.completed_at(QStringLiteral("/dialog/oauth/")), PAGE_MS);
        // One page is enough here: after it the client has a token and goes on to post without
        // another tap.
        page.fill_and_press(QStringLiteral("allow"), QStringLiteral("newbie"), QStringLiteral("newbie12345"));
        QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), ctrl(), PAGE_MS);
        QVERIFY(app::FbApi::shared());
        QVERIFY(!app::FbApi::access_token().isEmpty());
    }

    void test_a_vk_post_page_that_fails_leads_to_the_broadcast() {
        start_live();
        app::VkApi::set_access_token(
            _site.site->grant_social_token(QStringLiteral("vk"), QStringLiteral("demo")));
        app::VkApi::set_user_id(QStringLiteral("100001"));
        // The site drops this request, which is not the same as a deny: the app goes past the
        // sharing screen to the broadcast, still with no error text, and the network stays
        // unshared.
        _site.site->drop_next(QStringLiteral("vk.wall.post"));
        tap(ctrl()->sharing_view()->vk_btn(), shell().root->sharing_vk_ctrl()->browser());
        QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), shell().root->video_ctrl(), PAGE_MS);
        QVERIFY(shell().shown_error().isEmpty());
        QVERIFY(!app::VkApi::shared());
    }

    // Shared stays until the broadcast screen goes back to the login screen,
    // which logs out of both networks; low bandwidth lasts while sharing shows.
    void test_shared_flags_last_until_the_login_screen() {
        start_live();
        app::VkApi::set_access_token(
            _site.site->grant_social_token(QStringLiteral("vk"), QStringLiteral("demo")));
        app::VkApi::set_user_id(QStringLiteral("100001"));
        tap(ctrl()->sharing_view()->vk_btn(), shell().root->sharing_vk_ctrl()->browser());
        QTRY_COMPARE_WITH_TIMEOUT(shell().root->current_controller(), ctrl(), PAGE_MS);
        QVERIFY(ctrl()->sharing_view()->vk_shared_txt()->isVisible());

        // First leg, to the broadcast screen and back: the camera returns to quality 95, then to
        // the low limit once sharing shows again, and the VK flag survives both changes.
        click(shell().window, ctrl()->sharing_view()->back_btn());
        QCOMPARE(shell().root->current_controller(), shell().root->video_ctrl());
        QCOMPARE(app::Hardware::cam()->quality(), 95);
        click(shell().window, video()->share_btn());
        QVERIFY(ctrl()->sharing_view()->vk_shared_txt()->isVisible());
        QCOMPARE(app::Hardware::cam()->limit_bytes_per_s(), app::BroadcastModel::LOW_BW);

        // Second leg, back twice to the login screen, which clears the flag and the token.
        click(shell().window, ctrl()->sharing_view()->back_btn());
        click(shell().window, video()->back_btn());
        QCOMPARE(shell().root->current_controller(), shell().root->login_ctrl());
        QVERIFY(!app::VkApi::shared());
        QVERIFY(app::VkApi::access_token().isEmpty());

        // A new login starts with both unset, so the VK row must show its share text again.
        QVERIFY(_site.log_in());
        shell().root->activate_video_view();
        QTRY_VERIFY(shell().root->ui_enabled());
        click(shell().window, video()->share_btn());
        QCOMPARE(shell().root->current_controller(), ctrl());
        QVERIFY(!ctrl()->sharing_view()->vk_btn()->shared());
        QVERIFY(ctrl()->sharing_view()->vk_share_txt()->isVisible());
        QVERIFY(!ctrl()->sharing_view()->vk_shared_txt()->isVisible());
    }

private:
    Shell& shell() { return *_site.shell; }
    app::SharingCtrl* ctrl() { return _site.shell->root->sharing_ctrl(); }

    // Logged in with the site's login and the sharing screen shown.
    void start_live() {
        QVERIFY(_site.open_login_screen());
        QVERIFY(_site.log_in());
        // verify_post() dereferences the link, so it is checked here first.
        QVERIFY(app::BroadcastInfo::link && !app::BroadcastInfo::link->isEmpty());
        _site.shell->root->activate_video_view();
        QTRY_VERIFY(_site.shell->root->ui_enabled());
        click(_site.shell->window, video()->share_btn());
        QCOMPARE(_site.shell->root->current_controller(), ctrl());
    }

    app::VideoView* video() { return _site.shell->root->video_ctrl()->video_view(); }

    // Clicks first and then watches the loader the browser has at that moment. The watch is kept
    // in _page, so each call ends the one before.
    PageWatch& tap(QQuickItem* button, app::BrowserView* browser) {
        click(_site.shell->window, button);
        _page = std::make_unique<PageWatch>(browser->loader());
        return *_page;
    }

    // Looks at the newest post only, so call it before anything else is posted. The link must be
    // the one of the current broadcast.
    void verify_post(const QString& network, const QString& message) {
        const QList<devsite::SocialPages::Post> posts = _site.site->social_posts();
        QVERIFY(!posts.isEmpty());
        QCOMPARE(posts.last().network, network);
        QCOMPARE(posts.last().message, message);
        QCOMPARE(posts.last().link, *app::BroadcastInfo::link);
    }

    SocialFixture _site;
    // Declared after _site and so destroyed before the fixture whose page it watches.
    std::unique_ptr<PageWatch> _page;
};

ORBEL_WEB_TEST_MAIN(TestSharing)
#include "tst_sharing.moc"
