#include "Main.h"
#include "controller/ChatCtrl.h"
#include "controller/LoginCtrl.h"
#include "controller/VideoCtrl.h"
#include "controller/data/AppDataProvider.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/BroadcastInfo.h"
#include "model/BroadcastModel.h"
#include "model/ChatModel.h"
#include "model/orbelApiWrappers/OrbelBroadcastState.h"
#include "model/orbelApiWrappers/OrbelRubrics.h"
#include "utils/Hardware.h"
#include "utils/TimeUtils.h"
#include "utils/VideoPort.h"
#include "view/ChatView.h"
#include "view/LoginView.h"
#include "view/VideoView.h"

#include "kit/layout/LayoutManager.h"
#include "kit/uis/Button.h"
#include "kit/uis/InputField.h"
#include "platform/media/Camera.h"
#include "platform/media/Devices.h"
#include "platform/rtmp/NetStream.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include "Shell.h"
#include "SiteFixture.h"
#include "support/Probe.h"

using app::BroadcastInfo;
using app::BroadcastModel;
using app::VideoView;

namespace {

QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Allows for rounding to a whole pixel, which moves an edge by up to 0.5.
bool near(double a, double b) {
    return std::abs(a - b) < 0.51;
}

// Reads the text through Qt's property system, so it works for any item type with a text property;
// without one the result is an empty string.
QString text_of(const QQuickItem* item) {
    return item->property("text").toString();
}

} // namespace

// The broadcast screen in a real window, against the stand-in site and its
// media server: the login leads here, the buttons drive the publisher, and
// what the server reports shows.
class TestVideoScreen : public QObject {
    Q_OBJECT
private slots:
    // One site serves all the tests; if it does not start, QTest runs none of them.
    void initTestCase() { QVERIFY(_site.start()); }
    void cleanup() {
        // Whatever a test left in the shared object goes.
        _site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastBanned"), 0);
        _site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastDelete"), 0);
        SiteFixture::forget_session();
        app::AppDataProvider::reset_for_tests();
        // The camera tests change the number of synthetic cameras, which would otherwise stay for
        // the next test.
        platform::media::Devices::reset_for_tests();
        _site.site->clear_requests();
    }

    void test_hhmmss_data() {
        QTest::addColumn<long long>("seconds");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        // The LL suffix is needed because the column is a long long and QTest checks the type of
        // each value. Hours are not cut at 24 or at two digits: 360000 / 3600 gives 100.
        QTest::newRow("none") << 0LL << ":"
                              << "00:00:00";
        QTest::newRow("an hour, a minute, a second") << 3661LL << ":"
                                                     << "01:01:01";
        QTest::newRow("a hundred hours") << 360000LL << ":"
                                         << "100:00:00";
        QTest::newRow("just under an hour") << 3599LL << ":"
                                            << "00:59:59";
        QTest::newRow("another separator") << 3723LL << "-"
                                           << "01-02-03";
    }
    void test_hhmmss() {
        QFETCH(long long, seconds);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QCOMPARE(app::TimeUtils::hhmmss_from_sec(seconds, separator), text);
    }

    // Log in, go live for ten ticks, stop: the recording is whole; a second
    // start under the same stream name makes a second one.
    void test_live_from_the_window() {
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        check_idle(view);
        QCOMPARE(text_of(view->caption_txt()), BroadcastInfo::title.value_or(QString()));
        // The site may already hold recordings, so this count marks where the new ones begin in
        // the list.
        const int recordings = _site.site->recordings().size();

        click(shell, view->play_btn());
        // The buttons change at once on the click; the stream goes on the air later, so
        // publishing() is waited for.
        check_broadcasting(view);
        QVERIFY(app::AppDataProvider::video().is_playing);
        QTRY_VERIFY(publishing());
        shell.run_media(10000);
        QCOMPARE(text_of(view->length_txt()), QStringLiteral("00:00:10"));
        const QString quality = text_of(view->connection_txt());
        // Cuts off the percent sign and reads the rest, so "75%" passes as 75 while "0%" or a
        // missing number, which toInt() reads as 0, fails.
        QVERIFY2(quality.endsWith(QLatin1Char('%')) && quality.chopped(1).toInt() > 0, qPrintable(quality));

        click(shell, view->pause_btn());
        check_idle(view);
        QVERIFY(!BroadcastModel::instance()->want_publish());
        QCOMPARE(text_of(view->length_txt()), QStringLiteral("00:00:10")); // the last value stays

        click(shell, view->play_btn());
        QTRY_VERIFY(publishing());
        shell.run_media(3000);
        QCOMPARE(text_of(view->length_txt()), QStringLiteral("00:00:13")); // adds up over restarts
        click(shell, view->pause_btn());

        // Both recordings show up and close on the media server's side in real time, so wait for
        // the count and for the last one to be closed before probing the files.
        QTRY_COMPARE(_site.site->recordings().size(), recordings + 2);
        QTRY_VERIFY(!_site.site->recordings().last().open);
        const auto first = _site.site->recordings()[recordings];
        const auto second = _site.site->recordings()[recordings + 1];
        QCOMPARE(first.broadcast, second.broadcast);
        QCOMPARE(second.number, first.number + 1); // numbered per stream name
        for (const auto& recording : {first, second}) {
            // Both files must hold 360 x 240 H.264 and mono AAC at 11025 Hz. The probe reports the
            // sample rate as text and the width as a number, hence the different conversions.
            const testsupport::Probe probe = testsupport::Probe::of(recording.path);
            const QJsonObject video = probe.stream(QStringLiteral("video"));
            const QJsonObject audio = probe.stream(QStringLiteral("audio"));
            QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
            QCOMPARE(video.value(QStringLiteral("width")).toInt(), 360);
            QCOMPARE(video.value(QStringLiteral("height")).toInt(), 240);
            QCOMPARE(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
            QCOMPARE(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("11025"));
            QCOMPARE(audio.value(QStringLiteral("channels")).toInt(), 1);
        }
    }

    void test_quality_shows_as_a_percentage() {
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        click(shell, view->play_btn());
        QTRY_VERIFY(publishing());
        // A consumer drops every fourth frame: 12 of the camera's 16 a second.
        const std::shared_ptr<platform::media::Camera> camera = app::Hardware::cam();
        // The publisher gives up the camera for this part, so only the drops reported by the
        // lambda count; attach_cam() below hands it back.
        BroadcastModel::remove_cam();
        QObject user;
        int frames = 0;
        connect(camera.get(), &platform::media::Camera::frame_captured, &user, [&] {
            // Frames 4, 8, 12 and so on are dropped. Two seconds give 32 frames with 8 dropped,
            // and 24 / 32 is the 75% expected.
            if (++frames % 4 == 0)
                camera->report_frame_dropped();
        });
        camera->acquire(&user);
        shell.clock.advance(2000);
        QCOMPARE(text_of(view->connection_txt()), QStringLiteral("75%"));
        camera->release(&user);
        BroadcastModel::attach_cam();

        // The media server goes away: the quality falls to 0 and a reconnect
        // 5000 ms later puts the broadcast back on the air.
        _site.site->stop_rtmp();
        // The drop is noticed in real time, so wait for it before moving the virtual clock on, or
        // the 0% reading would come too early.
        QTRY_VERIFY(!BroadcastModel::instance()->connection()->connected());
        shell.clock.advance(1000);
        QCOMPARE(text_of(view->connection_txt()), QStringLiteral("0%"));
        // The server must be back before the clock moves on, so that the reconnect finds it.
        QVERIFY(_site.site->start_rtmp());
        shell.clock.advance(5000);
        QTRY_VERIFY(publishing());
        check_broadcasting(view);
        click(shell, view->pause_btn());
    }

    void test_pause_refused_while_the_sheet_is_open_in_landscape() {
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        click(shell, view->play_btn());
        // A reference into the shared data, so the last check reads the value the app has changed.
        // The view must take up the new chat_opened as soon as save() returns.
        app::VideoDataProvider& video = app::AppDataProvider::video();
        video.chat_opened = true;
        video.save();
        QVERIFY(view->chat_view()->opened());
        QVERIFY(!shell.root->video_ctrl()->chat_ctrl()->can_pause_trans());
        click(shell, view->pause_btn());
        check_broadcasting(view);

        shell.stage.set_size(640, 960); // in portrait the panel always shows
        click(shell, view->pause_btn());
        check_idle(view);
        QVERIFY(!video.chat_opened);
    }

    void test_ban_and_deletion_through_the_shared_object() {
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        click(shell, view->play_btn());
        QTRY_VERIFY(publishing());
        // The ban comes in through the shared object on the live connection, so the broadcast has
        // to be publishing first. It must show the message, stop the stream and leave the UI
        // usable.
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastBanned"), 1));
        QTRY_COMPARE(shell.shown_error(), QStringLiteral("Трансляция запрещена модератором."));
        check_idle(view);
        QVERIFY(!BroadcastModel::instance()->want_publish());
        QVERIFY(shell.root->ui_enabled());

        // A start while banned is refused with the same message.
        click(shell, shell.root->error_ctrl()->view()->findChild<kit::Button*>(QStringLiteral("ok_btn_res")));
        // The dialog has to be gone, or the next check could read the first message again.
        QVERIFY(shell.shown_error().isEmpty());
        click(shell, view->play_btn());
        QCOMPARE(shell.shown_error(), QStringLiteral("Трансляция запрещена модератором."));
        check_idle(view);

        // Deleted on the site: back to the login screen, the point forgotten.
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastBanned"), 0));
        // The local status is set back by hand, so that the start on the next line is not refused
        // as banned.
        BroadcastInfo::status = app::OrbelBroadcastState::MODERATED_GOOD;
        BroadcastModel::start_publish(); // a connection the deletion can arrive on
        QTRY_VERIFY(publishing());
        QVERIFY(_site.site->set_sync_member(QStringLiteral("demo"), QStringLiteral("broadcastDelete"), 1));
        QTRY_COMPARE(shell.shown_error(), QStringLiteral("Трансляция удалена."));
        QCOMPARE(shell.root->current_controller(), shell.root->login_ctrl());
        QVERIFY(!app::ApiModel::broadcast_api()->server());
        QVERIFY(!BroadcastModel::instance());
    }

    void test_back_to_the_login_screen() {
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        // Joins the chat by hand and waits to be counted, so that the count of 0 at the end shows
        // that going back left the chat.
        app::ChatModel::inst()->set_server(*app::ApiModel::broadcast_api()->chat());
        QTRY_COMPARE(_site.site->chat_members(QStringLiteral("demo")), 1);
        click(shell, view->back_btn());
        QCOMPARE(shell.root->current_controller(), shell.root->login_ctrl());
        QVERIFY(!app::ApiModel::broadcast_api()->server());
        QVERIFY(!app::ApiModel::broadcast_api()->stream_name());
        QVERIFY(!BroadcastModel::instance());
        QTRY_COMPARE(_site.site->chat_members(QStringLiteral("demo")), 0);
    }

    void test_no_camera() {
        // Set before open(), since the missing camera is reported as soon as the screen comes up.
        platform::media::Devices::set_synthetic_camera_count(0);
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        QCOMPARE(shell.shown_error(), QStringLiteral("Камера недоступна. Трансляция невозможна."));
        click(shell, shell.root->error_ctrl()->view()->findChild<kit::Button*>(QStringLiteral("ok_btn_res")));
        click(shell, view->cam_btn());
        QCOMPARE(shell.shown_error(), QStringLiteral("Камера недоступна. Трансляция невозможна."));
        QVERIFY(!BroadcastModel::instance());
        check_idle(view);
    }

    void test_one_camera() {
        platform::media::Devices::set_synthetic_camera_count(1);
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        click(shell, view->play_btn());
        QTRY_VERIFY(publishing());
        // With one camera there is nothing to switch to, so the button gives a message and the
        // running stream goes on untouched.
        click(shell, view->cam_btn());
        QCOMPARE(shell.shown_error(), QStringLiteral("Доступна только одна камера."));
        check_broadcasting(view);
        QVERIFY(publishing());
        click(shell, shell.root->error_ctrl()->view()->findChild<kit::Button*>(QStringLiteral("ok_btn_res")));
        click(shell, view->pause_btn());
    }

    void test_camera_switch_data() {
        QTest::addColumn<int>("cameras");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("live");
        // The expected camera is (from + 1) % cameras: 0 to 1 of two, 1 back to 0 of two, 2 back
        // to 0 of three.
        QTest::newRow("two, idle") << 2 << 0 << 1 << false;
        QTest::newRow("two, live, back to the first") << 2 << 1 << 0 << true;
        QTest::newRow("three, the last to the first") << 3 << 2 << 0 << true;
    }
    void test_camera_switch() {
        QFETCH(int, cameras);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, live);
        platform::media::Devices::set_synthetic_camera_count(cameras);
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        app::Hardware::set_cam(from);
        QCOMPARE(app::Hardware::curr_cam_index(), from);
        if (live) {
            click(shell, view->play_btn());
            QTRY_VERIFY(publishing());
            // Three seconds on the air before the switch, so the 00:00:02 at the end shows a
            // restarted count; a continued one would be 00:00:05 or more.
            shell.clock.advance(3000);
        }
        BroadcastModel* before = BroadcastModel::instance();
        click(shell, view->cam_btn());
        QCOMPARE(app::Hardware::curr_cam_index(), to);
        QCOMPARE(view->video()->camera(), app::Hardware::cam());
        QVERIFY(!shell.root->ui_enabled()); // the loading indicator for two seconds
        QVERIFY(shell.root->loader()->isVisible());
        QVERIFY(BroadcastModel::instance() != before || !before);
        // Stops 1 ms short of the two seconds, so that the next single step shows the exact end of
        // the indicator.
        shell.clock.advance(1999);
        QVERIFY(!shell.root->ui_enabled());
        QVERIFY(!view->pause_btn()->isVisible());
        shell.clock.advance(1);
        QVERIFY(shell.root->ui_enabled());
        // This holds for the idle row too: switching the camera starts a broadcast even if none
        // was running.
        check_broadcasting(view);
        QVERIFY(BroadcastModel::instance()->want_publish());
        QTRY_VERIFY(publishing());
        shell.clock.advance(2000);
        QCOMPARE(text_of(view->length_txt()), QStringLiteral("00:00:02")); // from zero
        click(shell, view->pause_btn());
    }

    // What is typed stays while the server changes the title; leaving the
    // line saves it once, and later updates show again.
    void test_title_typing_is_shielded_and_saved_on_leaving() {
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        QTRY_VERIFY(BroadcastModel::instance()->connection()->connected());
        click(shell, view->caption_txt());
        QVERIFY(view->caption_txt()->hasActiveFocus());
        // Puts the cursor at the end, since the click may have set it in the middle of the title
        // and the typed text must be a suffix.
        QTest::keyClick(&shell.window, Qt::Key_End);
        for (const QChar c : QStringLiteral(" вечером"))
            type(shell, c);
        const QString typed = text_of(view->caption_txt());
        QVERIFY(typed.endsWith(QStringLiteral(" вечером")));
        _site.site->clear_requests();

        // A remote edit, as the shared object reports it.
        BroadcastInfo::title = QStringLiteral("С сервера");
        BroadcastInfo::notify_update();
        QCOMPARE(text_of(view->caption_txt()), typed);

        // Taking the focus away is what ends the editing and sends the title.
        shell.stage.clear_focus();
        QTRY_COMPARE(saves(), 1);
        QCOMPARE(last_saved_title(), typed);
        // Waits until the save is over; after that a title from the server must show again.
        QTRY_VERIFY(!shell.root->loader()->isVisible());

        BroadcastInfo::title = QStringLiteral("Снова с сервера");
        BroadcastInfo::notify_update();
        QCOMPARE(text_of(view->caption_txt()), QStringLiteral("Снова с сервера"));

        // In and out without typing: the unchanged title goes to the site once.
        _site.site->clear_requests();
        click(shell, view->caption_txt());
        shell.stage.clear_focus();
        QTRY_COMPARE(saves(), 1);
        QCOMPARE(last_saved_title(), QStringLiteral("Снова с сервера"));
        QTRY_VERIFY(!shell.root->loader()->isVisible());
    }

    void test_title_takes_55_characters() {
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        click(shell, view->caption_txt());
        // Selects the old title so the paste replaces it. Of the 70 characters 55 are kept, and
        // the key press after that must not get in.
        QTest::keySequence(&shell.window, QKeySequence::SelectAll);
        QGuiApplication::clipboard()->setText(QString(70, QLatin1Char('x')));
        QTest::keySequence(&shell.window, QKeySequence::Paste);
        QCOMPARE(text_of(view->caption_txt()).size(), 55);
        QTest::keyClick(&shell.window, Qt::Key_Y);
        QCOMPARE(text_of(view->caption_txt()).size(), 55);
        // Leaving the line sends the title, so the test waits for the save to finish before its
        // Shell goes.
        shell.stage.clear_focus();
        QTRY_VERIFY(!shell.root->loader()->isVisible());
    }

    void test_layout_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("landscape 960x640") << QSize(960, 640);
        QTest::newRow("landscape 1280x720") << QSize(1280, 720);
        QTest::newRow("portrait 640x960") << QSize(640, 960);
        QTest::newRow("portrait 480x854") << QSize(480, 854);
    }
    void test_layout() {
        QFETCH(QSize, size);
        Shell shell(size);
        VideoView* view = open(shell);
        QVERIFY(view);
        const double w = size.width();
        const double h = size.height();
        const bool album = w > h;
        // Layout unit: window width over the base width for the orientation. 1280 x 720 gives 1280
        // / 960 = 1.333, 480 x 854 gives 480 / 640 = 0.75; the height has no part in it.
        const double u = album ? w / 960 : w / 640;
        const QRectF video = scene_rect(view->video());
        const QRectF footer = scene_rect(view->footer());
        const QRectF header = scene_rect(view->caption_holder());
        const QRectF group = scene_rect(view->btn_holder());
        const QRectF back = scene_rect(view->back_btn());
        const QRectF play = scene_rect(view->play_btn());
        const QRectF hint = scene_rect(view->begin_trans_mess());
        const QRectF chat = scene_rect(view->chat_view()->bg());
        const QRectF input = scene_rect(view->chat_view()->input());

        QVERIFY(near(header.left(), 0) && near(header.top(), 0) && near(header.width(), w));
        QVERIFY(near(footer.left(), 0) && near(footer.bottom(), h) && near(footer.width(), w));
        QVERIFY(near(back.width(), 70 * u));
        QVERIFY(near(hint.top(), play.bottom() + 10 * u) && near(hint.center().x(), play.center().x()));
        QVERIFY(near(chat.bottom(), footer.top()));
        QVERIFY(near(input.height(), 58 * u));
        QVERIFY(near(input.bottom(), chat.bottom() - 12 * u));
        const double margin = (album ? 20 : 10) * u;
        QVERIFY(near(input.left(), margin) && near(input.right(), w - margin));
        if (album) {
            QCOMPARE(video, QRectF(0, 0, w, h));
            QVERIFY(!view->bg()->isVisible());
            QVERIFY(near(group.right(), w - 9 * u) && near(group.center().y(), h / 2));
            // In landscape the button column scales with the height instead: 720 / 640 = 1.125 at
            // 1280 x 720, where u is 1.333. Its spacing below uses the same factor.
            QVERIFY(near(view->btn_holder()->scale(), h / 640));
            QVERIFY(near(back.left(), 10 * u) && near(back.center().y(), h / 2));
            QVERIFY(near(play.center().x(), w / 2) && near(play.center().y(), h / 2));
            QVERIFY(near(chat.height(), 0.8 * h));
            // A column, 14 apart.
            const QRectF share = scene_rect(view->share_btn());
            const QRectF pause = scene_rect(view->pause_btn());
            QVERIFY(near(share.top(), pause.bottom() + 14 * (h / 640)));
        } else {
            // In portrait the video is a 4:3 box across the full width, 640 x 480 at 640 x 960.
            // The background and the chat start at its lower edge, and the play button sits at its
            // middle, 0.375 * w.
            QCOMPARE(video, QRectF(0, 0, w, 0.75 * w));
            QVERIFY(view->bg()->isVisible());
            const QRectF bg = scene_rect(view->bg());
            QVERIFY(near(bg.top(), 0.75 * w) && near(bg.bottom(), h) && near(bg.width(), w));
            QVERIFY(near(group.left(), 93 * u) && near(group.top(), 354 * u));
            QVERIFY(near(back.left(), group.left()) && near(back.top(), group.top()));
            QVERIFY(near(play.center().x(), w / 2) && near(play.center().y(), 0.375 * w));
            QVERIFY(near(chat.top(), 0.75 * w));
            // A row, 11 apart.
            const QRectF share = scene_rect(view->share_btn());
            const QRectF pause = scene_rect(view->pause_btn());
            QVERIFY(near(share.left(), pause.right() + 11 * u));
        }
        QCOMPARE(view->chat_view()->caption()->isVisible(), !album);
    }

    void test_preview_turns_in_portrait_data() {
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("camera");
        QTest::addColumn<int>("turn");
        // On a desktop both cameras turn by 90; on a phone the second one turns the other way, and
        // on a tablet the first one does.
        QTest::newRow("desktop") << "Linux debian" << QSize(1920, 1080) << 0 << 90;
        QTest::newRow("desktop, second camera") << "Linux debian" << QSize(1920, 1080) << 1 << 90;
        // Halving 1080 x 1920 gives 540 x 960. Its longer side stays under the 1000 limit of the
        // tablet rule, so this is a phone, while 1200 x 1920 below is a tablet.
        QTest::newRow("Android phone") << "Android Google" << QSize(1080, 1920) / 2 << 0 << 90;
        QTest::newRow("Android phone, second camera")
            << "Android Google" << QSize(1080, 1920) / 2 << 1 << -90;
        QTest::newRow("Android tablet") << "Android Google" << QSize(1200, 1920) << 0 << -90;
    }
    void test_preview_turns_in_portrait() {
        QFETCH(QString, manufacturer);
        QFETCH(QSize, screen);
        QFETCH(int, camera);
        QFETCH(int, turn);
        Shell shell(QSize(960, 640), facts(manufacturer, screen.width(), screen.height()));
        VideoView* view = open(shell);
        QVERIFY(view);
        app::Hardware::set_cam(camera);
        QCOMPARE(view->video()->angle(), 0);
        shell.stage.set_size(640, 960);
        // The preview turns by the angle the viewers are told.
        QCOMPARE(view->video()->angle(), turn);
        QCOMPARE(BroadcastModel::angle(), turn);
        shell.stage.set_size(960, 640);
        QCOMPARE(view->video()->angle(), 0);
        QCOMPARE(BroadcastModel::angle(), 0);
    }

    // Under OpenGL the preview's pixels show the camera's picture: upright in
    // landscape, turned a quarter in portrait, through a camera switch too.
    void test_preview_pixels() {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QSKIP("the preview paints only under OpenGL; the window run checks it");
        Shell shell(QSize(960, 640));
        VideoView* view = open(shell);
        QVERIFY(view);
        QVERIFY(bars_show(shell, Qt::Horizontal));
        shell.stage.set_size(640, 960);
        QVERIFY(bars_show(shell, Qt::Vertical));
        click(shell, view->cam_btn());
        // Passes the two seconds of the loading indicator that follow a camera switch.
        shell.clock.advance(2000);
        QVERIFY(bars_show(shell, Qt::Vertical));
        QCOMPARE(view->video()->angle(), 90); // the other camera turns the same way
        shell.stage.set_size(960, 640);
        QVERIFY(bars_show(shell, Qt::Horizontal));
        // The camera switch has put the broadcast on the air, so it is stopped here.
        click(shell, view->pause_btn());
    }

private:
    // The login screen's way here: the demo user logged in with its button.
    VideoView* open(Shell& shell) {
        // A step that fails or times out gives a null result, which callers check with
        // QVERIFY(view). The waits of up to 20000 ms are in real time.
        shell.window.show();
        if (!QTest::qWaitForWindowExposed(&shell.window))
            return nullptr;
        if (!QTest::qWaitFor([&] { return shell.root->inet_live(); }, 20000))
            return nullptr;
        shell.clock.advance(500);
        if (!QTest::qWaitFor([] { return app::OrbelRubrics::rubric_count() > 0; }, 20000))
            return nullptr;
        entitylib::api::init(_site.site->host(), _site.site->host(), app::Settings::dev_id,
                             app::Settings::dev_pass(), _site.site->host());
        app::LoginView* login = shell.root->login_ctrl()->login_view();
        login->field_login()->set_text(QStringLiteral("demo"));
        login->field_pass()->set_text(QStringLiteral("demo12345"));
        click(shell, login->enter_btn());
        app::VideoCtrl* screen = shell.root->video_ctrl();
        if (!QTest::qWaitFor([&] { return shell.root->current_controller() == screen; }, 20000))
            return nullptr;
        // The controller can change before the broadcast's data is complete, so the stream name
        // gets a wait of its own before a test may press play.
        if (!QTest::qWaitFor([] { return app::ApiModel::broadcast_api()->stream_name().has_value(); }, 20000))
            return nullptr;
        return screen->video_view();
    }

    static void click(Shell& shell, QQuickItem* item) {
        // Catches a null from findChild(), as used for the dialog's button, before it is
        // dereferenced.
        QVERIFY(item);
        QTest::mouseClick(&shell.window, Qt::LeftButton, {}, scene_rect(item).center().toPoint());
    }
    // Sends key events with the text alone and key code 0, because QTest::keyClick() with a
    // character takes only ASCII and the titles typed here are Cyrillic.
    static void type(Shell& shell, QChar c) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(&shell.window, &press);
        QGuiApplication::sendEvent(&shell.window, &release);
    }

    // The model is null without a camera, and a missing model or stream simply gives false. That
    // makes the check fit for polling with QTRY_VERIFY.
    static bool publishing() {
        BroadcastModel* publisher = BroadcastModel::instance();
        return publisher && publisher->stream() && publisher->stream()->publishing();
    }

    // Looks at the same five items as check_broadcasting(), each with the opposite visibility.
    static void check_idle(VideoView* view) {
        QVERIFY(view->play_btn()->isVisible());
        QVERIFY(view->begin_trans_mess()->isVisible());
        QVERIFY(view->caption_holder()->isVisible());
        QVERIFY(view->back_btn()->isVisible());
        QVERIFY(!view->pause_btn()->isVisible());
    }
    static void check_broadcasting(VideoView* view) {
        QVERIFY(view->pause_btn()->isVisible());
        QVERIFY(!view->play_btn()->isVisible());
        QVERIFY(!view->begin_trans_mess()->isVisible());
        QVERIFY(!view->caption_holder()->isVisible());
        QVERIFY(!view->back_btn()->isVisible());
    }

    int saves() const {
        return int(_site.commands().count(QStringLiteral("orbel.broadcast.change.details")));
    }
    // Later matches overwrite earlier ones, so the last save wins; with no save since
    // clear_requests() the title is empty.
    QString last_saved_title() const {
        QString title;
        for (const auto& r : _site.site->requests())
            if (r.command == QLatin1String("orbel.broadcast.change.details"))
                title = r.params.value(QStringLiteral("title")).toString();
        return title;
    }

    // The camera runs on the test's clock: frames come as it advances.
    static bool bars_show(Shell& shell, Qt::Orientation across) {
        // One step of 63 ms covers a frame of the 16 a second (62.5 ms). The picture is retried up
        // to 40 times, because painting lags behind the clock.
        for (int i = 0; i < 40; ++i) {
            shell.clock.advance(63);
            QTest::qWait(20); // the frame reaches the scene and is painted
            if (bars_run(shell, across))
                return true;
        }
        return false;
    }

    // The synthetic picture's colour bars: across the preview they change
    // colour many times along one axis and hardly along the other.
    static bool bars_run(Shell& shell, Qt::Orientation across) {
        const QImage image = shell.window.grabWindow();
        if (image.isNull())
            return false;
        // With the variable set every grab is stored in that directory. The name holds only the
        // size, so a later grab of the same size replaces the earlier one.
        if (qEnvironmentVariableIsSet("ORBEL_GRAB_DIR"))
            image.save(qEnvironmentVariable("ORBEL_GRAB_DIR") +
                       QStringLiteral("/preview_%1x%2.png").arg(image.width()).arg(image.height()));
        // Lines through the preview that miss the header, the buttons and the hint.
        const bool album = shell.stage.width() > shell.stage.height();
        // The lines below are in stage units and are used as pixel positions in the grab, so both
        // must have the same size. In portrait only the 4:3 preview at the top counts.
        const double pw = shell.stage.width();
        const double ph = album ? shell.stage.height() : pw * 3 / 4;
        const QLineF row = album ? QLineF(0.02 * pw, 0.16 * ph, 0.86 * pw, 0.16 * ph)
                                 : QLineF(0.2 * pw, 0.2 * ph, 0.95 * pw, 0.2 * ph);
        const QLineF column = album ? QLineF(0.1 * pw, 0.15 * ph, 0.1 * pw, 0.85 * ph)
                                    : QLineF(0.9 * pw, 0.16 * ph, 0.9 * pw, 0.72 * ph);
        auto changes = [&](const QLineF& line) {
            int count = 0;
            QRgb last = 0;
            const int steps = 60;
            for (int i = 0; i <= steps; ++i) {
                const QPointF p = line.pointAt(double(i) / steps);
                const QRgb px = image.pixel(p.toPoint());
                // Sum of the red, green and blue differences. From (200, 40, 40) to (40, 200, 40)
                // it is 320 and counts; a step of 10 per channel gives 30 and does not. The first
                // point has no predecessor and is skipped.
                const int d = std::abs(qRed(px) - qRed(last)) + std::abs(qGreen(px) - qGreen(last)) +
                              std::abs(qBlue(px) - qBlue(last));
                if (i > 0 && d > 120)
                    ++count;
                last = px;
            }
            return count;
        };
        const int along_row = changes(row);
        const int along_column = changes(column);
        // One stray change across the bars is let through. Upright bars must give at least 4
        // changes along the row; turned ones need just 2 along the portrait column, which covers
        // only 0.56 of the preview's height, about 269 pixels of 480.
        return across == Qt::Horizontal ? along_row >= 4 && along_column <= 1
                                        : along_column >= 2 && along_row <= 1;
    }

    SiteFixture _site;
};

QTEST_MAIN(TestVideoScreen)
#include "tst_video_screen.moc"
