/*
 * Runs the synthetic camera on a virtual clock and checks the frames it hands out, when they come,
 * and the rate it reports. A consumer connects to the camera's signal and acquires it, each test
 * then advances the clock by a known time, and the frames and capture times gathered meanwhile are
 * compared with exact values. Drops go back from the consumer to the camera, which takes them off
 * its measured rate. Further tests read pixels and planes to check the picture itself, and one
 * switches on a process-wide grain setting that it must undo.
 */
#include "platform/VirtualClock.h"
#include "platform/media/Devices.h"
#include "platform/media/MediaClock.h"
#include "platform/media/SyntheticCamera.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

using platform::VirtualClock;
using platform::media::Camera;
using platform::media::MediaClock;
using platform::media::SyntheticCamera;

namespace {

// A stream's end of the camera: takes every frame, and may drop some.
struct Consumer : QObject {
    // Connects before it acquires, so that no frame can come between the two and be missed. With
    // this as the connection's context, the slot goes away together with the consumer.
    explicit Consumer(Camera& camera, int drop_every = 0) : camera(camera), drop_every(drop_every) {
        connect(&camera, &Camera::frame_captured, this, [this](const QVideoFrame& frame, qint64 capture_us) {
            frames.append(frame);
            capture_times_us.append(capture_us);
            // The test for zero comes first, since a remainder by zero would be undefined. The
            // member is read anew at each frame, so a test can switch the drops off midway; the
            // constructor's parameter of the same name would be gone by then.
            if (this->drop_every > 0 && frames.size() % this->drop_every == 0)
                this->camera.report_frame_dropped();
        });
        camera.acquire(this);
    }
    // A plain reference: the camera has to outlive its consumers, which holds in the tests because
    // the camera is declared first and so destroyed last.
    Camera& camera;
    int drop_every = 0;
    QList<QVideoFrame> frames;
    QList<qint64> capture_times_us;
};

// Converts the whole frame to RGB at each call, which is fine for a few pixels but slow in a loop;
// sample() reads a plane directly instead.
QColor pixel(const QVideoFrame& frame, int x, int y) {
    return QColor(frame.toImage().pixel(x, y));
}

// A colour as the frame shows it, within the rounding of YUV and back.
bool near(const QColor& a, const QColor& b) {
    // Each channel is compared by itself: 191 matches 188 to 194, so neighbouring bars, which
    // differ by 191 in some channel, can't be confused.
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// The leftmost white pixel of a row, -1 when there is none.
int white_from(const QImage& image, int y) {
    // The threshold is 250 rather than 255 because white may lose a little in the conversion from
    // YUV. The bars reach no more than 191, so they never count as white.
    for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, y)) >= 250)
            return x;
    }
    return -1;
}

// A plane's value at a pixel of that plane.
int sample(const QVideoFrame& source, int plane, int x, int y) {
    // Mapping needs a frame that isn't const, so a copy of the handle is mapped; the picture
    // itself isn't copied. The result of -1 can't be mistaken for a sample, which lies in 0 to
    // 255.
    QVideoFrame frame(source);
    if (!frame.map(QVideoFrame::ReadOnly))
        return -1;
    // Rows may be padded, so the offset uses the plane's stride and not its width. x and y count
    // in the plane's own pixels: for 4:2:0 chroma the caller halves them first.
    const int v = frame.bits(plane)[qsizetype(y) * frame.bytesPerLine(plane) + x];
    frame.unmap();
    return v;
}

} // namespace

class TestMediaCamera : public QObject {
    Q_OBJECT
private slots:
    // The sizes cover both pixel formats: 165 rows are odd and need the packed format, the others
    // are planar. At 15 fps a frame lasts 66.67 ms, so that row shows whether rounding to
    // milliseconds adds up over three seconds.
    void test_frames_follow_the_mode_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("seconds");
        QTest::newRow("broadcast size") << 360 << 240 << 16 << 1;
        QTest::newRow("half resolution, odd height") << 240 << 165 << 16 << 2;
        QTest::newRow("smallest") << 120 << 90 << 16 << 1;
        QTest::newRow("rate not dividing a second") << 320 << 240 << 15 << 3;
        QTest::newRow("fast") << 640 << 480 << 30 << 1;
    }
    void test_frames_follow_the_mode() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fps);
        QFETCH(int, seconds);
        // The clock is never handed to the camera, so it is made first, and goes last, for camera
        // and consumer to live wholly within its time.
        VirtualClock clock;
        SyntheticCamera camera(0);
        camera.set_mode(width, height, fps);
        Consumer consumer(camera);
        // Frame times count from the acquire in the consumer's constructor; virtual time hasn't
        // moved since, so this reads the same moment.
        const qint64 start_us = MediaClock::now_us();

        // The last frame is due exactly at the end of the span, so one millisecond earlier it must
        // still be missing: 44 frames at 2999 ms for 15 fps, and 45 at 3000 ms.
        clock.advance(seconds * 1000 - 1);
        QCOMPARE(consumer.frames.size(), seconds * fps - 1);
        clock.advance(1);
        QCOMPARE(consumer.frames.size(), seconds * fps);
        for (int k = 0; k < consumer.frames.size(); ++k) {
            const QVideoFrame& frame = consumer.frames[k];
            QCOMPARE(frame.size(), QSize(width, height));
            // Planar where Qt gives such frames all their chroma rows.
            QCOMPARE(frame.pixelFormat(), width % 2 == 0 && height % 2 == 0
                                              ? QVideoFrameFormat::Format_YUV420P
                                              : QVideoFrameFormat::Format_BGRX8888);
            // Taken at the first whole millisecond of its time.
            const qint64 expected_us = start_us + (qint64(k + 1) * 1000000 / fps + 999) / 1000 * 1000;
            // Each time is derived from the frame's number and not from the frame before, so
            // rounding doesn't pile up. At 16 fps the first frame is due at 62500 us and taken at
            // 63000, while the second is due at 125000 and taken right then.
            QCOMPARE(consumer.capture_times_us[k], expected_us);
            QCOMPARE(frame.startTime(), expected_us);
        }
        QCOMPARE(camera.fps(), fps);
        QCOMPARE(camera.current_fps(), double(fps));
    }

    void test_camera_runs_only_while_used() {
        VirtualClock clock;
        SyntheticCamera camera(0);
        camera.set_mode(360, 240, 16);
        // A spy listens without acquiring, so it shows that a connection alone doesn't start the
        // capture.
        QSignalSpy frames(&camera, &Camera::frame_captured);
        clock.advance(1000);
        QCOMPARE(frames.size(), 0);
        QCOMPARE(camera.current_fps(), 0.0);

        // A preview and a stream share one capture: each sees every frame once.
        auto preview = std::make_unique<Consumer>(camera);
        Consumer stream(camera);
        // The constructor has acquired for this consumer already. The second call must change
        // nothing: no frame comes twice, and the single release below is enough to stop the
        // camera.
        camera.acquire(&stream);
        clock.advance(1000);
        QCOMPARE(preview->frames.size(), 16);
        QCOMPARE(stream.frames.size(), 16);
        QCOMPARE(camera.current_fps(), 16.0);

        // The preview goes away; the stream keeps its frames.
        preview.reset();
        // The preview never called release; its destruction alone has to give up its hold without
        // stopping the stream's.
        clock.advance(1000);
        QCOMPARE(stream.frames.size(), 32);

        camera.release(&stream);
        QVERIFY(!camera.active());
        clock.advance(1000);
        QCOMPARE(stream.frames.size(), 32);
        QCOMPARE(camera.current_fps(), 0.0);
        // The capture timer itself must be gone, not merely running without output.
        QCOMPARE(clock.pending_timers(), 0);
    }

    // The expected rate is the 16 frames of a second less the drops among them: every fourth
    // dropped gives 16 - 4 = 12.
    void test_measured_rate_takes_off_reported_drops_data() {
        QTest::addColumn<int>("drop_every");
        QTest::addColumn<double>("measured");
        QTest::newRow("nothing dropped") << 0 << 16.0;
        QTest::newRow("every other frame dropped") << 2 << 8.0;
        QTest::newRow("every fourth frame dropped") << 4 << 12.0;
        QTest::newRow("every frame dropped") << 1 << 0.0;
    }
    void test_measured_rate_takes_off_reported_drops() {
        QFETCH(int, drop_every);
        QFETCH(double, measured);
        VirtualClock clock;
        SyntheticCamera camera(0);
        camera.set_mode(360, 240, 16);
        Consumer consumer(camera, drop_every);
        clock.advance(1000);
        QCOMPARE(camera.current_fps(), measured);
        // A second full window gives the same figure, so neither frames nor drops add up beyond
        // one second.
        clock.advance(1000);
        QCOMPARE(camera.current_fps(), measured);
        // The window is one second: once the drops stop, the rate recovers.
        consumer.drop_every = 0;
        // Half of the window still holds frames from the time of the drops, so only a lower bound
        // is checked here; after another 500 ms they have all left it.
        clock.advance(500);
        QVERIFY(camera.current_fps() >= measured);
        clock.advance(500);
        QCOMPARE(camera.current_fps(), 16.0);
    }

    // 16 frames less 40 drops would be -24; the rate stops at zero.
    void test_more_drops_than_frames_read_as_zero() {
        VirtualClock clock;
        SyntheticCamera camera(0);
        camera.set_mode(360, 240, 16);
        Consumer consumer(camera);
        clock.advance(1000);
        for (int i = 0; i < 40; ++i)
            camera.report_frame_dropped();
        QCOMPARE(camera.current_fps(), 0.0);
    }

    void test_mode_change_while_running() {
        VirtualClock clock;
        SyntheticCamera camera(0);
        camera.set_mode(360, 240, 16);
        Consumer consumer(camera);
        // 500 ms is exactly 8 frames of 62.5 ms, so the change below falls on a frame boundary and
        // leaves no part of a frame to account for.
        clock.advance(500);
        QCOMPARE(consumer.frames.size(), 8);
        // Made after the first set_mode, so that it counts only the changes that follow.
        QSignalSpy changed(&camera, &Camera::mode_changed);

        camera.set_mode(120, 90, 30);
        QCOMPARE(changed.size(), 1);
        clock.advance(1000);
        QCOMPARE(consumer.frames.size(), 8 + 30);
        QCOMPARE(consumer.frames.last().size(), QSize(120, 90));

        // The same mode again neither announces nor disturbs the timing.
        camera.set_mode(120, 90, 30);
        QCOMPARE(changed.size(), 1);
        clock.advance(1000);
        QCOMPARE(consumer.frames.size(), 8 + 60);
    }

    void test_settings_out_of_range_are_clamped_data() {
        QTest::addColumn<QList<int>>("given"); // w, h, fps, limit, quality, key frames, motion, motion ms
        QTest::addColumn<QList<int>>("taken");
        QTest::newRow("in range") << QList<int>{360, 240, 16, 120000, 95, 16, 100, 200}
                                  << QList<int>{360, 240, 16, 120000, 95, 16, 100, 200};
        // Sizes, rate and key frame interval have a floor of 1, since a frame needs a pixel and an
        // interval can't be zero; the other settings may be 0.
        QTest::newRow("zeros") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << QList<int>{1, 1, 1, 0, 0, 1, 0, 0};
        QTest::newRow("negative") << QList<int>{-360, -240, -16, -1, -1, -1, -1, -1}
                                  << QList<int>{1, 1, 1, 0, 0, 1, 0, 0};
        // The byte limit and the motion timeout have no upper bound here: 1 << 30 comes back
        // unchanged.
        QTest::newRow("too large") << QList<int>{100000, 100000, 1000, 1 << 30, 101, 1000, 101, 1 << 30}
                                   << QList<int>{Camera::MAX_SIDE,
                                                 Camera::MAX_SIDE,
                                                 Camera::MAX_FPS,
                                                 1 << 30,
                                                 100,
                                                 Camera::MAX_KEY_FRAME_INTERVAL,
                                                 100,
                                                 1 << 30};
    }
    void test_settings_out_of_range_are_clamped() {
        QFETCH(QList<int>, given);
        QFETCH(QList<int>, taken);
        VirtualClock clock;
        SyntheticCamera camera(0);
        camera.set_mode(given[0], given[1], given[2]);
        camera.set_quality(given[3], given[4]);
        camera.set_key_frame_interval(given[5]);
        camera.set_motion_level(given[6], given[7]);
        // The order has to match that of the given and taken lists, as the values are compared by
        // position.
        const QList<int> read{camera.width(),        camera.height(),
                              camera.fps(),          camera.limit_bytes_per_s(),
                              camera.quality(),      camera.key_frame_interval(),
                              camera.motion_level(), camera.motion_timeout_ms()};
        QCOMPARE(read, taken);
        // The clamped mode is what the frames have: one frame interval gives one frame.
        Consumer consumer(camera);
        // One frame interval rounded up to whole milliseconds: (1000 + 15) / 16 = 63 ms at 16 fps,
        // and 1000 ms at 1 fps.
        clock.advance((1000 + camera.fps() - 1) / camera.fps());
        QCOMPARE(consumer.frames.size(), 1);
        QCOMPARE(consumer.frames.last().size(), QSize(camera.width(), camera.height()));
    }

    void test_encoder_settings_announce_only_changes() {
        VirtualClock clock;
        SyntheticCamera camera(0);
        QSignalSpy quality(&camera, &Camera::quality_changed);
        QSignalSpy key_frames(&camera, &Camera::key_frame_interval_changed);
        camera.set_quality(80000, 95);
        camera.set_quality(80000, 95);
        camera.set_quality(10000, 0);
        camera.set_key_frame_interval(16);
        camera.set_key_frame_interval(16);
        // Two of the three calls count: the repeat is silent, while the first must differ from
        // what the camera starts with.
        QCOMPARE(quality.size(), 2);
        QCOMPARE(key_frames.size(), 1);
        QCOMPARE(camera.limit_bytes_per_s(), 10000);
        QCOMPARE(camera.quality(), 0);
    }

    void test_picture_shows_bars_a_moving_square_and_the_time() {
        VirtualClock clock;
        SyntheticCamera first(0), second(1);
        first.set_mode(360, 240, 16);
        second.set_mode(360, 240, 16);
        Consumer a(first), b(second);
        clock.advance(1000);
        QCOMPARE(a.frames.size(), 16);

        // Bars along the top, away from the square: 75% grey, yellow, ..., blue.
        const QVideoFrame& frame = a.frames.first();
        // Seven bars span the width, so 360 / 14 = 25 is the middle of the first and 360 * 13 / 14
        // = 334 that of the last, well away from blurred edges. 191 is 75% of 255.
        QVERIFY(near(pixel(frame, 360 / 14, 2), QColor(191, 191, 191)));
        QVERIFY(near(pixel(frame, 360 * 13 / 14, 2), QColor(0, 0, 191)));
        // The second camera's bars start further on, so the two are told apart.
        QVERIFY(near(pixel(b.frames.first(), 360 / 14, 2), QColor(191, 191, 0)));

        // The square moves to the right as time goes on.
        const int row = 100;
        // No bar is white enough for white_from(), so in this row it finds the square's left edge.
        // The comparison relies on the square not starting over from the left between the first
        // frame and the last, less than a second apart.
        const int x_early = white_from(a.frames.first().toImage(), row);
        const int x_later = white_from(a.frames.last().toImage(), row);
        QVERIFY(x_early >= 0);
        QVERIFY2(x_later > x_early, qPrintable(QStringLiteral("%1 -> %2").arg(x_early).arg(x_later)));

        // The burnt-in clock: the bottom band changes from second to second.
        const QImage band_early = a.frames.first().toImage().copy(0, 200, 360, 40);
        const QImage band_later = a.frames.last().toImage().copy(0, 200, 360, 40);
        QVERIFY(band_early != band_later);
        // One row may pass between the strokes of the digits, so white in any of three rows near
        // the band's middle will do.
        QVERIFY(white_from(band_early, 20) >= 0 || white_from(band_early, 15) >= 0 ||
                white_from(band_early, 25) >= 0);
    }

    // Grain stands for a sensor's noise: within its amplitude of the clean
    // picture, spread over it, and new in every frame.
    void test_grain_stays_within_its_amplitude_and_changes() {
        VirtualClock clock;
        SyntheticCamera camera(0);
        camera.set_mode(360, 240, 16);
        Consumer consumer(camera);
        // Set while the camera is already running but before its first frame at 63 ms, so both
        // frames carry grain.
        platform::media::Devices::set_synthetic_grain(8);
        clock.advance(125);
        // Reset before the first check, because a failing check returns from the test at once and
        // would leave the grain on for the tests after it.
        platform::media::Devices::reset_for_tests();
        QCOMPARE(consumer.frames.size(), 2);
        const QVideoFrame& first = consumer.frames[0];
        const QVideoFrame& second = consumer.frames[1];
        // 75% grey in video range; the grain, given on RGB's scale, is 7 on luma.
        const int clean = 16 + 191 * 219 / 255;
        // The clean luma is 16 + 164 = 180. The loops cover 50 x 40 = 2000 pixels and stay inside
        // the first bar, which is about 51 pixels wide.
        int off = 0, changed = 0, worst = 0;
        for (int x = 0; x < 50; ++x)
            for (int y = 0; y < 40; ++y) { // inside the first, 75% grey bar
                const int d = sample(first, 0, x, y) - clean;
                worst = std::max(worst, std::abs(d));
                off += d != 0;
                changed += sample(first, 0, x, y) != sample(second, 0, x, y);
                // On luma only: the grey stays grey.
                QCOMPARE(sample(first, 1, x / 2, y / 2), 128);
                // 128 is chroma's neutral value. The chroma planes have half the size each way,
                // hence the halved coordinates.
                QCOMPARE(sample(first, 2, x / 2, y / 2), 128);
            }
        // 8 on the RGB scale is 8 * 219 / 255 = 6.9 on luma, rounded to 7.
        QVERIFY2(worst <= 7, qPrintable(QString::number(worst)));
        QVERIFY(off > 1500 && changed > 1500); // of 2000 pixels
    }
};

QTEST_MAIN(TestMediaCamera)
#include "tst_media_camera.moc"
