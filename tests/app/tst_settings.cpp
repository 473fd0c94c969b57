// The settings screen against the stand-in site: visibility saved once per
// user toggle and never for the screen's own redraws, remote changes shown
// without a save, refusals put back, and the sound switch remembered and
// applied to the live stream.
#include "controller/DescriptionCtrl.h"
#include "controller/RubricsCtrl.h"
#include "controller/SettingsCtrl.h"
#include "model/LocalStore.h"
#include "model/orbelApiWrappers/OrbelError.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"
#include "utils/uis/CheckBtn.h"
#include "utils/uis/CheckEvent.h"
#include "utils/uis/CheckListLine.h"
#include "view/SettingsView.h"
#include "view/settings/DescriptionItem.h"
#include "view/settings/RubricItem.h"
#include "view/settings/SoundItem.h"
#include "view/settings/VisibilityItem.h"

#include "kit/uis/Button.h"
#include "kit/uis/VertScrollableList.h"
#include "platform/rtmp/NetStream.h"
#include "support/Probe.h"

#include "tst_settings_fixture.h"

using app::BroadcastInfo;
using app::CheckBtn;
using app::SettingsView;

namespace {

app::SettingsCtrl* settings(const Shell& shell) {
    return dynamic_cast<app::SettingsCtrl*>(shell.root->sett_ctrl());
}

// Counts the toggle's announcements, after the row's own listener.
class Changes : public QObject {
public:
    void on_change(app::CheckEvent& e) { states.append(e.checked()); }
    QList<bool> states;
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(_site.start()); }
    void cleanup() {
        SiteFixture::forget_session();
        _site.site->clear_requests();
    }

    void test_check_btn_switches_on_the_press() {
        QQuickWindow window;
        window.resize(300, 200);
        auto* btn = new CheckBtn(window.contentItem());
        Changes changes;
        btn->add_event_listener(app::CheckEvent::CHANGED, &changes, &Changes::on_change);
        QVERIFY(!btn->checked());
        QVERIFY(!btn->on()->isVisible() && btn->off()->isVisible());
        const QPoint at = scene_rect(btn).center().toPoint();
        QTest::mousePress(&window, Qt::LeftButton, {}, at);
        // Before the finger is lifted.
        QVERIFY(btn->checked());
        QVERIFY(btn->on()->isVisible() && !btn->off()->isVisible());
        QTest::mouseRelease(&window, Qt::LeftButton, {}, at);
        QCOMPARE(changes.states, QList<bool>{true});
        btn->set_checked(true); // the same value: nothing
        btn->set_checked(false);
        QCOMPARE(changes.states, (QList<bool>{true, false}));
        QVERIFY(!btn->on()->isVisible() && btn->off()->isVisible());
    }

    void test_check_event() {
        const app::CheckEvent event(app::CheckEvent::CHANGED, true);
        QCOMPARE(event.toString(), QStringLiteral("[CheckEvent type=\"ChangedCheckEvent\" bubbles=false "
                                                  "cancelable=false eventPhase=2 checked=true]"));
        const auto copy = event.clone();
        QCOMPARE(copy->toString(), event.toString());
    }

    // A user toggle: one save with the new visibility; the refresh after the reply none.
    void test_user_toggle_saves_once() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_sett_view();
        SettingsView* view = settings(s.shell)->settings_view();
        QCOMPARE(s.shell.root->current_controller(), s.shell.root->sett_ctrl());
        QVERIFY(view->pp_btn()->checked());
        QVERIFY(view->visibility_item()->public_caption()->isVisible());

        s.press(view->pp_btn());
        QVERIFY(s.wait_saves(1));
        QCOMPARE(s.site_record().value(QStringLiteral("visible")).toInt(), 1);
        QCOMPARE(BroadcastInfo::visible, 1);
        QVERIFY(!view->pp_btn()->checked());
        QVERIFY(view->visibility_item()->personal_caption()->isVisible());
        QVERIFY(!view->visibility_item()->public_caption()->isVisible());
        QTest::qWait(300);
        QCOMPARE(s.saves(), 1);

        s.press(view->pp_btn());
        QVERIFY(s.wait_saves(2));
        QCOMPARE(s.site_record().value(QStringLiteral("visible")).toInt(), 0);
        QVERIFY(view->pp_btn()->checked());
    }

    // The shared object hides the broadcast: the toggle follows, nothing is saved;
    // the next user toggle saves.
    void test_remote_change_flips_without_a_save() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_sett_view();
        SettingsView* view = settings(s.shell)->settings_view();
        QVERIFY(view->pp_btn()->checked());
        QVERIFY(_site.site->set_sync_member(DEMO, QStringLiteral("visible"), 1));
        QTRY_VERIFY(!view->pp_btn()->checked());
        QVERIFY(view->visibility_item()->personal_caption()->isVisible());
        QTest::qWait(300);
        QCOMPARE(s.saves(), 0);

        s.press(view->pp_btn());
        QVERIFY(s.wait_saves(1));
        QCOMPARE(s.site_record().value(QStringLiteral("visible")).toInt(), 0);
        QVERIFY(view->pp_btn()->checked());
    }

    // While a save runs a toggle changes the look and saves nothing; the reply puts the saved state back.
    void test_toggle_while_a_request_runs() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_sett_view();
        SettingsView* view = settings(s.shell)->settings_view();
        _site.site->stall_next(SAVE);
        s.press(view->pp_btn());
        QTRY_COMPARE(s.saves(), 1);
        QVERIFY(!s.idle());
        s.press(view->pp_btn());
        QVERIFY(view->pp_btn()->checked());
        _site.site->release_stalled();
        QVERIFY(s.wait_saves(1));
        QVERIFY(!view->pp_btn()->checked());
        QTest::qWait(300);
        QCOMPARE(s.saves(), 1);
        // The screen's own flip back is spent: the next toggle is the user's and saves.
        s.press(view->pp_btn());
        QVERIFY(s.wait_saves(2));
        QVERIFY(view->pp_btn()->checked());
    }

    // A remote change that comes while the screens are locked by a request that
    // brings no update of its own: the user's next toggle still saves.
    void test_remote_change_while_locked_then_a_user_toggle() {
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_sett_view();
        SettingsView* view = settings(s.shell)->settings_view();
        s.shell.root->set_ui_enabled(false); // a liveness check, say
        QVERIFY(_site.site->set_sync_member(DEMO, QStringLiteral("visible"), 1));
        QTRY_VERIFY(!view->pp_btn()->checked());
        s.shell.root->set_ui_enabled(true);
        s.press(view->pp_btn());
        QVERIFY(s.wait_saves(1));
        QCOMPARE(s.site_record().value(QStringLiteral("visible")).toInt(), 0);
        QVERIFY(view->pp_btn()->checked());
    }

    void test_refused_save_restores_the_toggle_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "fail" << QStringLiteral("Нельзя скрыть эту трансляцию");
        QTest::newRow("garbage") << "raw" << app::OrbelError::get_error_message(app::OrbelError::TIMEOUT);
        QTest::newRow("time-out") << "stall" << app::OrbelError::get_error_message(app::OrbelError::TIMEOUT);
    }
    void test_refused_save_restores_the_toggle() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_sett_view();
        SettingsView* view = settings(s.shell)->settings_view();
        if (fault == QLatin1String("fail"))
            _site.site->fail_next(SAVE, 3001, message);
        else if (fault == QLatin1String("raw"))
            _site.site->answer_next_raw(SAVE, "{\"result\": [1, 2");
        else
            _site.site->stall_next(SAVE);
        s.press(view->pp_btn());
        QTRY_COMPARE(s.saves(), 1);
        if (fault == QLatin1String("stall")) {
            QTest::qWait(100);
            // Twenty seconds of pictures would only load the machine.
            app::BroadcastModel::remove_cam();
            s.shell.clock.advance(20000);
        }
        QTRY_COMPARE(s.shell.shown_error(), message);
        QVERIFY(s.idle());
        QVERIFY(view->pp_btn()->checked());
        QCOMPARE(BroadcastInfo::visible, 0);
        // A stalled save has been carried out by the site all the same; the others not.
        if (fault != QLatin1String("stall"))
            QCOMPARE(s.site_record().value(QStringLiteral("visible")).toInt(), 0);
        _site.site->release_stalled();
    }

    void test_rows_lead_to_the_editors_and_back() {
        Screens s(_site);
        QVERIFY(s.start());
        app::Main* main = s.shell.root.get();
        main->activate_sett_view();
        SettingsView* view = settings(s.shell)->settings_view();
        QCOMPARE(view->back_btn()->mode(), app::BackMode::TO_TRANS);
        QCOMPARE(view->rubric_item()->text(), QStringLiteral("Путешествия"));
        s.click(view->rubrics_btn());
        QCOMPARE(main->current_controller(), main->rubrics_ctrl());
        main->activate_sett_view();
        s.click(view->description_btn());
        QCOMPARE(main->current_controller(), main->description_ctrl());
        main->activate_sett_view();
        // Refused while the loading indicator shows.
        main->set_ui_enabled(false);
        s.click(view->rubrics_btn());
        QCOMPARE(main->current_controller(), main->sett_ctrl());
        main->set_ui_enabled(true);
        QCOMPARE(s.saves(), 0);
    }

    // Sound off from the screen while live: the recording has no audio from
    // then on; the choice outlives a restart of the application.
    void test_mute_is_applied_at_once_and_remembered() {
        app::LocalStore::set_mute(false);
        {
            Screens s(_site);
            QVERIFY(s.start());
            const qsizetype before = _site.site->recordings().size() - 1; // the one running
            s.shell.root->activate_sett_view();
            SettingsView* view = settings(s.shell)->settings_view();
            QVERIFY(view->sound_btn()->checked());
            s.shell.run_media(2000);
            s.press(view->sound_btn());
            QVERIFY(!view->sound_btn()->checked());
            QVERIFY(view->sound_item()->no_sound_caption()->isVisible());
            QVERIFY(!view->sound_item()->sound_caption()->isVisible());
            QVERIFY(app::LocalStore::mute());
            s.shell.run_media(2000);
            app::BroadcastModel::stop_publish();
            QTRY_VERIFY(_site.site->recordings().size() == before + 1 &&
                        !_site.site->recordings().last().open);
            QList<double> audio;
            for (const auto& p :
                 testsupport::Probe::packets(_site.site->recordings().last().path, QStringLiteral("audio")))
                audio.append(p.pts_s);
            QList<double> video;
            for (const auto& p :
                 testsupport::Probe::packets(_site.site->recordings().last().path, QStringLiteral("video")))
                video.append(p.pts_s);
            QVERIFY2(audio.size() >= 10, qPrintable(QString::number(audio.size())));
            QVERIFY2(video.last() >= 3.5, qPrintable(QString::number(video.last())));
            // Sound for the first two seconds only (and the encoder's last frame or two).
            QVERIFY2(audio.last() < 2.3, qPrintable(QString::number(audio.last())));
            QCOMPARE(s.saves(), 0);
        }
        SiteFixture::forget_session();
        // A new start: the store opened afresh.
        Screens s(_site);
        QVERIFY(s.start());
        s.shell.root->activate_sett_view();
        SettingsView* view = settings(s.shell)->settings_view();
        QVERIFY(!view->sound_btn()->checked());
        QVERIFY(view->sound_item()->no_sound_caption()->isVisible());
        s.press(view->sound_btn());
        QVERIFY(!app::LocalStore::mute());
        QVERIFY(view->sound_item()->sound_caption()->isVisible());
    }

    void test_layout_data() { add_layout_rows(); }
    void test_layout() {
        const auto [size, w, h, s, album] = layout_case();
        Shell shell(size);
        SettingsView view;
        view.setParentItem(shell.window.contentItem());
        view.resize(w, h, shape(album));
        check_header(view.back_btn(), view.bg(), album, s, 100);
        QVERIFY(near(scene_rect(view.list()), QRectF(0, 86 * s, w, h - 86 * s)));
        QCOMPARE(view.list()->scaleX(), s);

        const QList<QQuickItem*> rows{view.visibility_item(), view.rubric_item(), view.description_item(),
                                      view.sound_item()};
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(view.list()->get_item(i), rows[i]);
            QVERIFY2(near(scene_rect(rows[i]), QRectF(0, 86 * s + 120 * s * i, w, 120 * s)),
                     qPrintable(QString::number(i)));
            const app::CheckListLine* line = static_cast<app::SettingsRow*>(rows[i])->delimiter();
            QVERIFY(near(scene_rect(line), QRectF(0, 86 * s + 120 * s * (i + 1) - 2 * s, w, 2 * s)));
            QCOMPARE(line->color(), QColor(0x9E, 0x9E, 0x9E));
        }
        // The toggles 40 from the right edge, centred; captions at 40.
        for (const CheckBtn* toggle : {view.pp_btn(), view.sound_btn()}) {
            const QRectF r = scene_rect(toggle);
            const QRectF row = scene_rect(toggle->parentItem()->parentItem());
            QVERIFY(std::abs(r.right() - (w - 40 * s)) < 0.01);
            QVERIFY(std::abs(r.center().y() - row.center().y()) < 0.01);
        }
        for (const QQuickItem* caption :
             {view.visibility_item()->public_caption(), view.visibility_item()->personal_caption(),
              view.sound_item()->sound_caption(), view.sound_item()->no_sound_caption(),
              view.rubric_item()->caption(), view.description_item()->caption()}) {
            const QRectF r = scene_rect(caption);
            QVERIFY(std::abs(r.x() - 40 * s) < 0.01);
            QVERIFY(std::abs(r.center().y() - scene_rect(caption->parentItem()->parentItem()).center().y()) <
                    0.01);
        }
        // The buttons as high as their rows, flush right.
        for (const kit::Button* btn : {view.rubrics_btn(), view.description_btn()}) {
            const QRectF r = scene_rect(btn);
            const QRectF row = scene_rect(btn->parentItem()->parentItem());
            QVERIFY(std::abs(r.right() - w) < 0.01 && std::abs(r.top() - row.top()) < 0.01 &&
                    std::abs(r.height() - row.height()) < 0.01);
        }
        // The rubric's name after the caption, or at 45 % of the width.
        view.rubric_item()->set_text(QStringLiteral("Путешествия"));
        const QRectF caption = scene_rect(view.rubric_item()->caption());
        const QRectF text = scene_rect(view.rubric_txt());
        QVERIFY(std::abs(text.x() - std::max(caption.right() + 80 * s, 0.45 * w)) < 0.01);
        QVERIFY(std::abs(text.y() - (scene_rect(view.rubric_item()).y() + 25 * s)) < 0.01);
    }

    // Drawn on screen while live, in both shapes: the grey lines lie under the rows.
    void test_look_data() { add_look_rows(); }
    void test_look() {
        QFETCH(QSize, size);
        Screens s(_site, size);
        QVERIFY(s.start());
        s.shell.root->activate_sett_view();
        SettingsView* view = settings(s.shell)->settings_view();
        const QImage image = s.look(QStringLiteral("settings"));
        const QRectF row = scene_rect(view->rubric_item());
        QCOMPARE(image.pixelColor(int(row.center().x()), int(row.bottom()) - 1), QColor(0x9E, 0x9E, 0x9E));
        QVERIFY(image.pixelColor(int(row.center().x()), int(row.bottom()) - 3) != QColor(0x9E, 0x9E, 0x9E));
    }

private:
    SiteFixture _site;
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
