#include "platform/VirtualClock.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/VideoSurface.h"

#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QSignalSpy>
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

    // A red item under everything, over the given size.
    void add_ground(const QSizeF& size);

    QQuickWindow window;
    VideoSurface* surface = nullptr;
};

// A red item of its own size.
class Ground : public QQuickItem {
public:
    explicit Ground(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        auto* node =
            old ? static_cast<QSGSimpleRectNode*>(old) : new QSGSimpleRectNode(boundingRect(), Qt::red);
        node->setRect(boundingRect());
        return node;
    }
};

void Preview::add_ground(const QSizeF& size) {
    auto* ground = new Ground(window.contentItem());
    ground->setSize(size);
    ground->setZ(-1);
}

// The first synthetic camera in its landscape mode; after the test's clock.
std::shared_ptr<SyntheticCamera> camera_360x240() {
    auto camera = std::make_shared<SyntheticCamera>(0);
    camera->set_mode(360, 240, 16);
    return camera;
}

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
        auto camera = camera_360x240();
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
        auto camera = camera_360x240();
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

    void test_picture_turns_with_the_surface_data() {
        QTest::addColumn<int>("angle");
        QTest::addColumn<bool>("odd_size"); // made as RGB, not planar YUV
        QTest::newRow("90") << 90 << false;
        QTest::newRow("-90") << -90 << false;
        QTest::newRow("90 odd size") << 90 << true;
        QTest::newRow("none, scaled") << 0 << false;
    }
    void test_picture_turns_with_the_surface() {
        // A tall window with the surface turned across it, as the portrait
        // preview lies; the first bar is where the picture's left edge went.
        QFETCH(int, angle);
        QFETCH(bool, odd_size);
        VirtualClock clock;
        auto camera = std::make_shared<SyntheticCamera>(0);
        camera->set_mode(odd_size ? 359 : 360, odd_size ? 239 : 240, 16);
        Preview preview;
        preview.window.resize(240, 360);
        preview.surface->setSize(angle == 0 ? QSizeF(120, 80) : QSizeF(180, 120));
        preview.surface->setScale(2);
        preview.surface->setTransformOrigin(QQuickItem::TopLeft);
        preview.surface->setRotation(angle);
        preview.surface->setPosition(angle == 90    ? QPointF(240, 0)
                                     : angle == -90 ? QPointF(0, 360)
                                                    : QPointF(0, 0));
        preview.surface->set_camera(camera);
        clock.advance(63);
        // Along the picture's top rows, clear of the moving square.
        const QPoint first = angle == 90 ? QPoint(232, 10) : angle == -90 ? QPoint(8, 350) : QPoint(10, 8);
        const QPoint last = angle == 90 ? QPoint(232, 350) : angle == -90 ? QPoint(8, 10) : QPoint(230, 8);
        QVERIFY(near(preview.at(first.x(), first.y()), QColor(191, 191, 191)));
        QVERIFY(near(preview.at(last.x(), last.y()), QColor(0, 0, 191)));
        // Nothing is drawn where the surface does not reach.
        if (angle == 0)
            QVERIFY(near(preview.at(120, 300), Qt::black));
    }

    void test_picture_stays_inside_its_clipping_port() {
        // As in landscape: the picture overhangs a clipping port, above a
        // ground that must still show around the port, frame after frame.
        VirtualClock clock;
        auto camera = camera_360x240();
        Preview preview;
        preview.window.resize(360, 360);
        preview.add_ground(QSizeF(360, 360));
        auto* port = new QQuickItem(preview.window.contentItem());
        port->setClip(true);
        port->setPosition(QPointF(0, 60));
        port->setSize(QSizeF(360, 180));
        preview.surface->setParentItem(port);
        preview.surface->setPosition(QPointF(0, -30));
        preview.surface->set_camera(camera);
        for (int frame = 0; frame < 2; ++frame) {
            clock.advance(63);
            QVERIFY(near(preview.at(360 / 14, 62), QColor(191, 191, 191)));
            QVERIFY(near(preview.at(360 / 14, 57), Qt::red));
            QVERIFY(near(preview.at(360 / 14, 242), Qt::red));
            QVERIFY(!near(preview.at(360 / 14, 238), Qt::red));
        }
    }

    void test_see_through_picture_lets_the_ground_show() {
        // Half see-through, the picture is drawn by the painter instead of
        // into the pixels, over the red ground beneath.
        VirtualClock clock;
        auto camera = camera_360x240();
        Preview preview;
        preview.add_ground(QSizeF(360, 240));
        preview.surface->setOpacity(0.5);
        preview.surface->set_camera(camera);
        clock.advance(63);
        // Grey 191 over red, half and half.
        QVERIFY(near(preview.at(360 / 14, 2), QColor(223, 96, 96)));
    }

    void test_turn_without_a_new_frame() {
        // The camera stands still while the surface turns: the picture made
        // for the old position must still be drawn the new way.
        VirtualClock clock;
        auto camera = camera_360x240();
        Preview preview;
        preview.window.resize(360, 360);
        preview.surface->set_camera(camera);
        clock.advance(63);
        QVERIFY(near(preview.at(360 / 14, 2), QColor(191, 191, 191)));

        preview.surface->setTransformOrigin(QQuickItem::TopLeft);
        preview.surface->setRotation(90);
        preview.surface->setPosition(QPointF(240, 0));
        QVERIFY(near(preview.at(236, 360 / 14), QColor(191, 191, 191)));
        QVERIFY(near(preview.at(236, 360 * 13 / 14), QColor(0, 0, 191)));
        QVERIFY(near(preview.at(300, 120), Qt::black));
        // Made again for the new turn, and still the same picture.
        preview.surface->update();
        QVERIFY(near(preview.at(236, 360 / 14), QColor(191, 191, 191)));
        QVERIFY(near(preview.at(236, 360 * 13 / 14), QColor(0, 0, 191)));
    }

    void test_picture_is_made_once_per_camera_frame() {
        // Redraws for other items (the footer's texts each second) reuse the
        // picture; only a new camera frame makes a new one. Frames drawn as
        // the window draws them: a grab would build the scene anew.
        VirtualClock clock;
        auto camera = camera_360x240();
        Preview preview;
        QSignalSpy drawn(&preview.window, &QQuickWindow::frameSwapped);
        const auto next_frame = [&] {
            const qsizetype before = drawn.size();
            return QTest::qWaitFor([&] { return drawn.size() > before; });
        };
        auto* other = new QQuickItem(preview.window.contentItem());
        other->setSize(QSizeF(10, 10));
        other->setFlag(QQuickItem::ItemHasContents);
        preview.surface->set_camera(camera);
        clock.advance(63);
        QVERIFY(next_frame());
        const int made = preview.surface->pictures_made();
        QCOMPARE(made, 1);
        for (const double opacity : {0.5, 0.7, 0.9}) {
            other->setOpacity(opacity);
            QVERIFY(next_frame());
        }
        QCOMPARE(preview.surface->pictures_made(), made);
        clock.advance(63);
        QVERIFY(next_frame());
        QCOMPARE(preview.surface->pictures_made(), made + 1);
    }

    void test_without_camera_nothing_is_painted_and_the_camera_is_free() {
        VirtualClock clock;
        auto camera = camera_360x240();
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
