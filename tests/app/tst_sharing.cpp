#include "Main.h"
#include "controller/SharingCtrl.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/vkApiWrappers/VkApi.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/BackMode.h"
#include "utils/uis/FbBtn.h"
#include "utils/uis/VkBtn.h"
#include "view/SharingView.h"

#include <QTest>

#include "Shell.h"
#include "WebTestMain.h"

namespace {

QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

void click(QQuickWindow& window, const QQuickItem* item) {
    QTest::mouseClick(&window, Qt::LeftButton, {}, scene_rect(item).center().toPoint());
}

} // namespace

// The sharing screen: its layout, the rows' looks from the clients' flags,
// and which taps lead on.
class TestSharing : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        app::VkApi::reset_for_tests();
        app::FbApi::reset_for_tests();
    }

    void test_rows_lie_text_left_button_right_with_equal_gaps_data() {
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
        for (const Row& row : {Row{view.vk_btn(), view.vk_share_txt(), view.vk_shared_txt(), 111},
                               Row{view.fb_btn(), view.fb_share_txt(), view.fb_shared_txt(), 234}}) {
            const QRectF btn = scene_rect(row.btn);
            const QRectF text = scene_rect(row.shared);
            QCOMPARE(btn.width(), 333 * row_scale);
            QCOMPARE(text.width(), 324 * row_scale);
            QCOMPARE(btn.top(), row.top * scale);
            const double gap = text.left();
            QVERIFY(gap > 0);
            QCOMPARE(btn.left() - text.right(), gap);
            QCOMPARE(size.width() - btn.right(), gap);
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
        QCOMPARE(shell.root->current_controller(), ctrl);
        // While the indicator shows, back does nothing either.
        shell.root->set_ui_enabled(false);
        click(shell.window, ctrl->sharing_view()->back_btn());
        QCOMPARE(shell.root->current_controller(), ctrl);
    }
};

ORBEL_WEB_TEST_MAIN(TestSharing)
#include "tst_sharing.moc"
