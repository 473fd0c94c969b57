#include "platform/VirtualClock.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/VideoSurface.h"

#include <QQuickWindow>
#include <QTest>

using platform::VirtualClock;
using platform::media::SyntheticCamera;
using platform::media::VideoSurface;

namespace {

// A window with a surface over all of it, on a black ground.
struct Preview {
    Preview() {
        window.resize(360, 240);
        window.setColor(Qt::black);
        surface = new VideoSurface(window.contentItem());
        surface->setSize(QSizeF(360, 240));
        window.show();
    }
    QColor at(int x, int y) { return QColor(window.grabWindow().pixel(x, y)); }

    QQuickWindow window;
    VideoSurface* surface = nullptr;
};

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

} // namespace

class TestMediaSurface : public QObject {
    Q_OBJECT
private slots:
    void test_surface_paints_the_cameras_picture() {
        VirtualClock clock;
        auto camera = std::make_shared<SyntheticCamera>(0);
        camera->set_mode(360, 240, 16);
        Preview preview;
        QVERIFY(near(preview.at(20, 2), Qt::black));

        preview.surface->set_camera(camera);
        QVERIFY(camera->active());
        clock.advance(63);
        QVERIFY(preview.surface->frame().isValid());
        QVERIFY(near(preview.at(360 / 14, 2), QColor(191, 191, 191)));
        QVERIFY(near(preview.at(360 * 13 / 14, 2), QColor(0, 0, 191)));
    }

    void test_picture_is_stretched_over_the_surface() {
        VirtualClock clock;
        auto camera = std::make_shared<SyntheticCamera>(0);
        camera->set_mode(120, 90, 16);
        Preview preview;
        preview.surface->set_camera(camera);
        clock.advance(63);
        // The last bar reaches the right edge of the item, not of the picture.
        QVERIFY(near(preview.at(355, 2), QColor(0, 0, 191)));
        QVERIFY(near(preview.at(4, 2), QColor(191, 191, 191)));
    }

    void test_picture_comes_back_after_the_scene_graph_is_released() {
        // The camera stands still (no new frame) while the window is hidden and shown.
        VirtualClock clock;
        auto camera = std::make_shared<SyntheticCamera>(0);
        camera->set_mode(360, 240, 16);
        Preview preview;
        preview.window.setPersistentSceneGraph(false);
        preview.surface->set_camera(camera);
        clock.advance(63);
        QVERIFY(near(preview.at(360 / 14, 2), QColor(191, 191, 191)));
        preview.window.hide();
        preview.window.releaseResources();
        preview.window.show();
        QVERIFY(near(preview.at(360 / 14, 2), QColor(191, 191, 191)));
    }

    void test_without_camera_nothing_is_painted_and_the_camera_is_free() {
        VirtualClock clock;
        auto camera = std::make_shared<SyntheticCamera>(0);
        camera->set_mode(360, 240, 16);
        Preview preview;
        preview.surface->set_camera(camera);
        clock.advance(63);
        QVERIFY(!near(preview.at(20, 2), Qt::black));

        preview.surface->set_camera(nullptr);
        QVERIFY(!camera->active());
        QVERIFY(near(preview.at(20, 2), Qt::black));

        preview.surface->set_camera(camera);
        QVERIFY(camera->active());
        delete preview.surface;
        QVERIFY(!camera->active());
    }
};

QTEST_MAIN(TestMediaSurface)
#include "tst_media_surface.moc"
