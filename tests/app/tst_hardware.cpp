/*
 * Drives the Hardware facade and the VideoPort preview item against synthetic capture devices,
 * with time moved by hand. Each case starts with a new VirtualClock, lets Hardware pick a camera,
 * changes something through Hardware or the port, and reads the result from the Camera object, the
 * remembered camera name in LocalStore or the pixels of a window. Hardware, LocalStore and the log
 * are static state shared by the cases, so cleanup resets them before the clock goes. Frames
 * arrive as the clock is advanced, which makes frame counts and rates exact instead of dependent
 * on the machine.
 */
#include "Log.h"
#include "Settings.h"
#include "model/LocalStore.h"
#include "utils/Hardware.h"
#include "utils/VideoPort.h"

#include "platform/VirtualClock.h"
#include "platform/media/Camera.h"
#include "platform/media/Devices.h"
#include "platform/media/Microphone.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/VideoSurface.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using app::Hardware;
using app::LocalStore;
using app::VideoPort;
using platform::media::Camera;

namespace {

// The names come from the synthetic camera itself, so the expected lists and stored names below
// follow it if its naming changes.
const QString CAM_0 = platform::media::SyntheticCamera::name_of(0);
const QString CAM_1 = platform::media::SyntheticCamera::name_of(1);

// Derives from QObject because the listener calls take a receiver object together with a member
// function pointer. The count shows both that an event came and that it did not come twice.
struct CamChanges : QObject {
    void on_changed() { ++count; }
    int count = 0;
};

// A stream's end of a camera: counts frames, drops every n-th.
struct Stream : QObject {
    // Connects before acquiring, so no frame can pass uncounted. With drop_every 4, frames 4, 8,
    // 12 and so on are reported back as dropped; with 0 the modulo is never evaluated and nothing
    // is dropped. The camera is captured by reference and must outlive the deliveries, while the
    // connection itself ends with the stream.
    Stream(Camera& camera, int drop_every) {
        connect(&camera, &Camera::frame_captured, this, [this, &camera, drop_every] {
            ++frames;
            if (drop_every > 0 && frames % drop_every == 0)
                camera.report_frame_dropped();
        });
        // Until somebody acquires the camera its measured rate stays at 0, as test_frame_rates
        // checks before making a stream.
        camera.acquire(this);
    }
    int frames = 0;
};

// Gathers the settings of a camera so that one comparison covers them all. The fields are all ints
// and are filled by position, so a new or moved field must be matched in capture_of and BROADCAST;
// the compiler would not notice two swapped values.
struct Capture {
    int width, height, fps, limit_bytes_per_s, quality, key_frame_interval, motion_level, motion_timeout_ms;
    bool operator==(const Capture&) const = default;
};
// Spells the settings out for the failure message, since a bare failed comparison would not tell
// which of the eight values differs.
QString describe(const Capture& c) {
    return QStringLiteral("%1x%2@%3 %4 B/s q%5 key %6 motion %7/%8")
        .arg(c.width)
        .arg(c.height)
        .arg(c.fps)
        .arg(c.limit_bytes_per_s)
        .arg(c.quality)
        .arg(c.key_frame_interval)
        .arg(c.motion_level)
        .arg(c.motion_timeout_ms);
}
Capture capture_of(const Camera& camera) {
    return {camera.width(),        camera.height(),
            camera.fps(),          camera.limit_bytes_per_s(),
            camera.quality(),      camera.key_frame_interval(),
            camera.motion_level(), camera.motion_timeout_ms()};
}
// What a chosen camera must be set to, however it was chosen: 360x240 at 16 frames a second, at
// most 120000 bytes a second, quality 95, a key frame interval of 16, motion level 100 with a
// timeout of 200 ms.
const Capture BROADCAST{360, 240, 16, 120000, 95, 16, 100, 200};

// The bounding rectangle after all transforms, rotation included. For quarter turns it is the
// exact outline of the item, with width and height exchanged.
QRectF scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A port on a window of its own, offscreen.
struct PortStage {
    // The window is black so that any place the picture leaves uncovered, or a port without a
    // camera, can be told from the coloured test picture. The picture starts as 480x360, the base
    // size for the expected layouts below.
    PortStage(QSize size = QSize(640, 480)) {
        window.resize(size);
        window.setColor(Qt::black);
        port = new VideoPort(480, 360, window.contentItem());
        window.show();
    }
    // Renders and grabs the window anew on each call, so it sees the state at that moment. The
    // coordinates are pixels of the grabbed image, which equal window coordinates when the device
    // pixel ratio is 1.
    QColor at(int x, int y) { return QColor(window.grabWindow().pixel(x, y)); }
    QQuickWindow window;
    VideoPort* port = nullptr;
};

// Allows 10 steps per channel, because the colours have gone through video conversion and scaling
// and need not come back exact.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
           std::abs(a.blue() - b.blue()) <= 10;
}

// The scale 640 / 360 has no exact binary form, so rectangles computed along different paths may
// differ in the last digits; a hundredth of a pixel is accepted.
bool fuzzy(const QRectF& a, const QRectF& b) {
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 &&
           std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
}

} // namespace

class TestHardware : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A skip here skips all the cases of the class. With real devices present the expected
        // names, the count of cameras and the default choice would not hold.
        if (!QMediaDevices::videoInputs().isEmpty() || !QMediaDevices::audioInputs().isEmpty())
            QSKIP("this machine has capture devices; these cases are about the two synthetic cameras");
        QVERIFY(app::Settings::deployment().value(QStringLiteral("synthetic_media")).toBool());
    }
    // Runs before every case and every data row. XDG_DATA_HOME points into a temporary directory,
    // which keeps what is stored under that location apart from the user's own data.
    void init() {
        QVERIFY(_data.isValid());
        qputenv("XDG_DATA_HOME", _data.path().toUtf8());
        _clock = std::make_unique<platform::VirtualClock>();
    }
    // Hardware goes first, while the virtual clock still exists, and the clock goes last. The
    // remembered camera is cleared as well, otherwise the next case would start from the choice of
    // this one instead of the default.
    void cleanup() {
        Hardware::reset_for_tests();
        LocalStore::set_current_camera(std::nullopt);
        LocalStore::reset_for_tests();
        app::Log::clear_for_tests();
        _clock.reset();
    }

    // -- Hardware

    void test_first_start_takes_the_default_camera_and_remembers_it() {
        // Has to be read before Hardware is used, because choosing the default camera stores its
        // name, as the check further down shows.
        QVERIFY(!LocalStore::current_camera());
        QCOMPARE(Hardware::cams(), (QStringList{CAM_0, CAM_1}));
        QVERIFY(Hardware::cam());
        QCOMPARE(Hardware::cam()->name(), CAM_0);
        QCOMPARE(Hardware::curr_cam_index(), 0);
        QCOMPARE(LocalStore::current_camera(), CAM_0);
        QVERIFY2(capture_of(*Hardware::cam()) == BROADCAST,
                 qPrintable(describe(capture_of(*Hardware::cam()))));
        QVERIFY(Hardware::mic());
        QCOMPARE(Hardware::mic()->gain(), 100.0);
        // The rate is the short form in kHz and rate_hz the real sampling rate: 11 stands for
        // 11025 Hz.
        QCOMPARE(Hardware::mic()->rate(), 11);
        QCOMPARE(Hardware::mic()->rate_hz(), 11025);
    }

    void test_remembered_camera_data() {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<int>("index");
        QTest::newRow("still there") << CAM_1 << 1;
        // A stored name that matches no camera falls back to index 0, and the test then expects
        // the stored name to be replaced by that of the first camera.
        QTest::newRow("gone") << QStringLiteral("Камера, которой больше нет") << 0;
        QTest::newRow("first") << CAM_0 << 0;
    }
    void test_remembered_camera() {
        QFETCH(QString, remembered);
        QFETCH(int, index);
        // Stored before the first call to Hardware, since the name is taken into account when the
        // camera is first chosen.
        LocalStore::set_current_camera(remembered);
        QCOMPARE(Hardware::curr_cam_index(), index);
        QCOMPARE(Hardware::cam()->name(), Hardware::cams()[index]);
        QCOMPARE(LocalStore::current_camera(), Hardware::cams()[index]);
        QVERIFY(capture_of(*Hardware::cam()) == BROADCAST);
    }

    // The second column is the index expected afterwards. An index outside the list, such as 5 or
    // -1 with two cameras, leaves camera 0 in use.
    void test_set_cam_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("current");
        QTest::newRow("second camera") << 1 << 1;
        QTest::newRow("same camera") << 0 << 0;
        QTest::newRow("past the list keeps the camera") << 5 << 0;
        QTest::newRow("negative keeps the camera") << -1 << 0;
    }
    void test_set_cam() {
        QFETCH(int, index);
        QFETCH(int, current);
        CamChanges changes;
        Hardware::add_event_listener(Hardware::CAM_CHANGED, &changes, &CamChanges::on_changed);
        // The same listener is added a second time on purpose: the count of 1 after set_cam shows
        // that a repeated registration is not called twice.
        Hardware::add_event_listener(Hardware::CAM_CHANGED, &changes, &CamChanges::on_changed);
        QCOMPARE(Hardware::curr_cam_index(), 0);
        // Settings spoiled on purpose: set_cam applies them again, whatever the index.
        Hardware::cam()->set_mode(120, 90, 5);
        Hardware::cam()->set_quality(5000, 10);
        Hardware::cam()->set_key_frame_interval(3);

        Hardware::set_cam(index);
        // The event comes once for every row, even where the index is the current one or out of
        // range and the camera stays the same.
        QCOMPARE(changes.count, 1);
        QCOMPARE(Hardware::curr_cam_index(), current);
        QCOMPARE(LocalStore::current_camera(), Hardware::cams()[current]);
        QVERIFY2(capture_of(*Hardware::cam()) == BROADCAST,
                 qPrintable(describe(capture_of(*Hardware::cam()))));

        // One removal is enough although the listener was added twice; the next set_cam must leave
        // the count at 1.
        Hardware::remove_event_listener(Hardware::CAM_CHANGED, &changes, &CamChanges::on_changed);
        Hardware::set_cam(index);
        QCOMPARE(changes.count, 1);
    }

    // The size runs linearly from 120x90 at factor 0 to 360x240 at factor 1. For 0.5 that is 120 +
    // 240 / 2 = 240 by 90 + 150 / 2 = 165. Factors outside the range are held to its ends, and NaN
    // counts as 0.
    void test_cam_resolution_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1") << 1.0 << QSize(360, 240);
        QTest::newRow("0.5") << 0.5 << QSize(240, 165);
        QTest::newRow("0") << 0.0 << QSize(120, 90);
        QTest::newRow("above 1") << 2.0 << QSize(360, 240);
        QTest::newRow("below 0") << -1.0 << QSize(120, 90);
        QTest::newRow("not a number") << qQNaN() << QSize(120, 90);
    }
    void test_cam_resolution() {
        QFETCH(double, factor);
        QFETCH(QSize, size);
        Hardware::set_cam_resolution(factor);
        QCOMPARE(QSize(Hardware::cam()->width(), Hardware::cam()->height()), size);
        QCOMPARE(Hardware::cam()->fps(), 16);
        // The frames are of that size.
        QVideoFrame last;
        QObject taker;
        QObject::connect(Hardware::cam().get(), &Camera::frame_captured, &taker,
                         [&last](const QVideoFrame& frame) { last = frame; });
        // Taking the frames after set_cam_resolution makes the first one already show the new
        // size. At 16 frames a second a frame is due every 62.5 ms, so 63 ms are enough for one.
        Hardware::cam()->acquire(&taker);
        _clock->advance(63);
        QCOMPARE(last.size(), size);
    }

    // The limit runs linearly from 1000 to 120000 bytes a second, so 0.5 gives 1000 + 119000 / 2 =
    // 60500. Factors beyond 0 and 1 are held to the ends.
    void test_cam_quality_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("limit_bytes_per_s");
        QTest::newRow("1") << 1.0 << 120000;
        QTest::newRow("0.5") << 0.5 << 60500;
        QTest::newRow("0") << 0.0 << 1000;
        QTest::newRow("above 1") << 2.0 << 120000;
        QTest::newRow("below 0") << -1.0 << 1000;
    }
    void test_cam_quality() {
        QFETCH(double, factor);
        QFETCH(int, limit_bytes_per_s);
        // Quality and key frame interval are set to other values first, so the checks below prove
        // that set_cam_quality restores them along with the limit rather than finding them
        // untouched.
        Hardware::cam()->set_quality(0, 0);
        Hardware::cam()->set_key_frame_interval(1);
        Hardware::set_cam_quality(factor);
        QCOMPARE(Hardware::cam()->limit_bytes_per_s(), limit_bytes_per_s);
        QCOMPARE(Hardware::cam()->quality(), 95);
        QCOMPARE(Hardware::cam()->key_frame_interval(), 16);
        QCOMPARE(Hardware::cam()->motion_level(), 100);
        QCOMPARE(Hardware::cam()->motion_timeout_ms(), 200);
    }

    // The gain is the volume times 100, held between 0 and 100: 0.5 gives 50, while 2 stays at 100
    // and -1 at 0.
    void test_mic_volume_data() {
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("gain");
        QTest::newRow("2") << 2.0 << 100.0;
        QTest::newRow("1") << 1.0 << 100.0;
        QTest::newRow("0.5") << 0.5 << 50.0;
        QTest::newRow("0") << 0.0 << 0.0;
        QTest::newRow("-1") << -1.0 << 0.0;
    }
    void test_mic_volume() {
        QFETCH(double, volume);
        QFETCH(double, gain);
        Hardware::set_mic_volume(volume);
        QCOMPARE(Hardware::mic()->gain(), gain);
    }

    // Over one second 16 frames are captured. Dropping every fourth loses frames 4, 8, 12 and 16,
    // which leaves a delivered rate of 12.
    void test_frame_rates_data() {
        QTest::addColumn<int>("drop_every");
        QTest::addColumn<double>("delivered");
        QTest::newRow("all delivered") << 0 << 16.0;
        QTest::newRow("every fourth dropped") << 4 << 12.0;
    }
    void test_frame_rates() {
        QFETCH(int, drop_every);
        QFETCH(double, delivered);
        QCOMPARE(Hardware::fps(), 16.0);
        QCOMPARE(Hardware::curr_fps(), 0.0); // nobody takes frames yet
        Stream stream(*Hardware::cam(), drop_every);
        _clock->advance(1000);
        QCOMPARE(stream.frames, 16);
        QCOMPARE(Hardware::curr_fps(), delivered);
        // The nominal rate does not follow the drops; only curr_fps does.
        QCOMPARE(Hardware::fps(), 16.0);
    }

    void test_without_devices() {
        // A deployment without synthetic media, on a machine without devices.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deployment.json"));
        // Starts from the deployment in force and changes one key, so everything else the settings
        // need stays present.
        QJsonObject deployment = app::Settings::deployment();
        deployment.insert(QStringLiteral("synthetic_media"), false);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(deployment).toJson());
        // Closing flushes the JSON to disk before load_deployment reads it by path. An empty
        // string from that call means it succeeded.
        file.close();
        QCOMPARE(app::Settings::load_deployment(path), QString());

        CamChanges changes;
        Hardware::add_event_listener(Hardware::CAM_CHANGED, &changes, &CamChanges::on_changed);
        QVERIFY(Hardware::cams().isEmpty());
        QVERIFY(!Hardware::cam());
        QVERIFY(!Hardware::mic());
        QCOMPARE(Hardware::curr_cam_index(), -1);
        // Without a camera the nominal rate is 1 rather than 0, while the measured rate is 0.
        QCOMPARE(Hardware::fps(), 1.0);
        QCOMPARE(Hardware::curr_fps(), 0.0);
        // The setters must tolerate having no device to act on. In spite of that, set_cam still
        // announces a change, and no camera name is stored.
        Hardware::set_cam_quality(1);
        Hardware::set_cam_resolution(1);
        Hardware::set_mic_volume(1);
        Hardware::set_cam(0);
        QVERIFY(!Hardware::cam());
        QCOMPARE(changes.count, 1);
        QVERIFY(!LocalStore::current_camera());

        // Puts the built-in deployment back, since the settings outlive this case and the
        // VideoPort cases after it need the synthetic cameras.
        QCOMPARE(app::Settings::load_deployment(QStringLiteral(":/app/deployment.json")), QString());
    }

    // -- VideoPort

    void test_set_port_layouts_data() {
        QTest::addColumn<QSizeF>("port");
        QTest::addColumn<int>("angle");
        QTest::addColumn<QRectF>("picture"); // in the port's scene, before clipping
        // The 480x360 picture lies on its side at 90 and -90, so its height of 360 must fill the
        // port's width of 640. Scaled so, it is 480 * 640 / 360, about 853.3, tall and stands over
        // by about 373.3: below the port at 90, above it at -90.
        const double s = 640.0 / 360;
        QTest::newRow("90: against the top and right edges")
            << QSizeF(640, 480) << 90 << QRectF(640 - 360 * s, 0, 360 * s, 480 * s);
        QTest::newRow("-90: against the bottom and left edges")
            << QSizeF(640, 480) << -90 << QRectF(0, 480 - 480 * s, 360 * s, 480 * s);
        QTest::newRow("0: centred") << QSizeF(640, 480) << 0 << QRectF(0, 0, 640, 480);
        // Covering 400x600 needs the larger of 400 / 480 and 600 / 360, which makes the picture
        // 800x600 and puts its left edge at (400 - 800) / 2 = -200.
        QTest::newRow("0 on a tall port: centred, cut at the sides")
            << QSizeF(400, 600) << 0 << QRectF(-200, 0, 800, 600);
        QTest::newRow("90 on a tall port: covers it exactly")
            << QSizeF(480, 640) << 90 << QRectF(0, 0, 480, 640);
        QTest::newRow("another angle is not turned") << QSizeF(640, 480) << 45 << QRectF(0, 0, 640, 480);
    }
    void test_set_port_layouts() {
        QFETCH(QSizeF, port);
        QFETCH(int, angle);
        QFETCH(QRectF, picture);
        PortStage stage;
        stage.port->set_port(port.width(), port.height(), angle);
        QCOMPARE(stage.port->width(), port.width());
        QCOMPARE(stage.port->height(), port.height());
        QCOMPARE(stage.port->angle(), angle);
        QVERIFY(stage.port->clip());
        QCOMPARE(scene_rect(stage.port), QRectF(QPointF(0, 0), port));
        const QRectF shown = scene_rect(stage.port->surface());
        QVERIFY2(fuzzy(shown, picture), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                       .arg(shown.x())
                                                       .arg(shown.y())
                                                       .arg(shown.width())
                                                       .arg(shown.height())));
        // The picture always covers the port.
        QVERIFY(shown.adjusted(-0.01, -0.01, 0.01, 0.01).contains(scene_rect(stage.port)));
    }

    void test_first_layout_covers_the_port() {
        // A surface of another size, and a first set_port with the initial values.
        QQuickWindow window;
        VideoPort port(360, 240, window.contentItem());
        port.set_port(480, 360, 0);
        QCOMPARE(QSizeF(port.width(), port.height()), QSizeF(480, 360));
        // The scale is the larger of 480 / 360 and 360 / 240, so 1.5. The picture becomes 540x360
        // and stands over by 30 on each side.
        QVERIFY(fuzzy(scene_rect(port.surface()), QRectF(-30, 0, 540, 360)));
    }

    // attach_camera negates the angle and lays the picture out again, so a port set to 90 ends at
    // -90. Attaching the same camera again is not a no-op, and angle 0 stays 0.
    void test_attach_camera_turns_the_other_way() {
        PortStage stage;
        stage.port->set_port(640, 480, 90);
        const auto camera = Hardware::cam();
        stage.port->attach_camera(camera);
        QCOMPARE(stage.port->angle(), -90);
        QCOMPARE(stage.port->camera(), camera);
        QCOMPARE(stage.port->surface()->camera(), camera);
        QVERIFY(camera->active());
        QVERIFY(app::Log::text().contains(QStringLiteral("attach_camera")));
        const double s = 640.0 / 360;
        QVERIFY(fuzzy(scene_rect(stage.port->surface()), QRectF(0, 480 - 480 * s, 360 * s, 480 * s)));

        // Twice in a row: back where it started.
        stage.port->attach_camera(camera);
        QCOMPARE(stage.port->angle(), 90);
        QVERIFY(fuzzy(scene_rect(stage.port->surface()), QRectF(640 - 360 * s, 0, 360 * s, 480 * s)));

        stage.port->set_port(640, 480, 0);
        stage.port->attach_camera(camera);
        QCOMPARE(stage.port->angle(), 0);
    }

    void test_preview_is_turned_clockwise_at_90() {
        // The picture's top-left corner (grey bar) goes to the port's top-right at
        // 90, and to its bottom-left at -90; the middle bar (green) lies across.
        PortStage stage;
        Hardware::set_cam_resolution(1);
        stage.port->set_port(640, 480, -90);
        stage.port->attach_camera(Hardware::cam()); // turns to 90
        QCOMPARE(stage.port->angle(), 90);
        _clock->advance(63);
        // The turned picture is about 853 high and starts at the top, so its first bar is near y 8
        // and its middle near y 426.
        QVERIFY(near(stage.at(630, 8), QColor(191, 191, 191)));
        QVERIFY(near(stage.at(630, 426), QColor(0, 191, 0)));

        stage.port->attach_camera(Hardware::cam()); // turns to -90
        _clock->advance(63);
        // At -90 the picture ends at the bottom edge, y 480, and its middle lies 426.7 above that,
        // near y 54. The bars now run upwards.
        QVERIFY(near(stage.at(8, 470), QColor(191, 191, 191)));
        QVERIFY(near(stage.at(8, 54), QColor(0, 191, 0)));
    }

    // Detaching takes the camera from the surface, which stops it being active and clears the
    // picture, but the port itself still returns it from camera().
    void test_dettach_camera_shows_nothing_and_keeps_the_camera() {
        PortStage stage;
        const auto camera = Hardware::cam();
        stage.port->set_port(640, 480, 0);
        stage.port->attach_camera(camera);
        _clock->advance(63);
        QVERIFY(!near(stage.at(20, 20), Qt::black));

        stage.port->dettach_camera();
        QCOMPARE(stage.port->camera(), camera);
        QVERIFY(!stage.port->surface()->camera());
        QVERIFY(!camera->active());
        QVERIFY(near(stage.at(20, 20), Qt::black));
    }

private:
    QTemporaryDir _data;
    std::unique_ptr<platform::VirtualClock> _clock;
};

QTEST_MAIN(TestHardware)
#include "tst_hardware.moc"
