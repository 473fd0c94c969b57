/*
 * Checks PictureScaler against known values, against QPainter and on camera frames. A frame goes
 * in through read(), which keeps it as an RGB32 picture, and paint() then stretches that picture
 * over a target rectangle of an image, turned by what quarter_turn_of() makes of a mapping. So
 * read() has to succeed before paint() is called. Images are first filled with a marker colour
 * wherever a test must tell painted pixels from those left alone.
 */
#include "platform/VirtualClock.h"
#include "platform/media/PictureScaler.h"
#include "platform/media/SyntheticCamera.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using platform::VirtualClock;
using platform::media::PictureScaler;
using platform::media::SyntheticCamera;

namespace {

// A frame whose bytes are the image's own (RGB32 lies in memory as BGRX).
QVideoFrame frame_of(const QImage& image) {
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRX8888));
    frame.map(QVideoFrame::WriteOnly);
    // Copied row by row, because the frame's bytesPerLine may be padded differently from the
    // image's own rows.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y),
                    size_t(image.width()) * 4);
    frame.unmap();
    return frame;
}

// Smooth blobs with some grain, so that a wrong neighbour or weight shows.
QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed gives the same grain on each run, so a measured difference can be repeated. Red
    // rises with x and green with y, which also shows up a wrong turn.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x * 255) / size.width(), (y * 255) / size.height(), random.bounded(256)));
    return image;
}

// The largest difference in one colour channel. Alpha is left out, so callers that care about it
// check it themselves.
int distance(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Opaque, so it reads back unchanged from both RGB32 and premultiplied ARGB32 and can be compared
// exactly.
constexpr QRgb UNTOUCHED = 0xff123456;

} // namespace

class TestPictureScaler : public QObject {
    Q_OBJECT
private slots:
    void test_stretch_weighs_the_pixel_centres() {
        // Two pixels, black and white, over four: the centres fall at a
        // quarter and three quarters between them; the edges repeat.
        QImage two(2, 1, QImage::Format_RGB32);
        two.setPixel(0, 0, qRgb(0, 0, 0));
        two.setPixel(1, 0, qRgb(255, 255, 255));
        PictureScaler scaler;
        QVERIFY(scaler.read(frame_of(two)));
        QImage out(4, 2, QImage::Format_RGB32);
        out.fill(UNTOUCHED);
        scaler.paint(out, QRectF(0, 0, 4, 2), QTransform(), QRegion(out.rect()));
        // Pixel x samples the source at (x + 0.5) / 2 - 0.5, that is -0.25, 0.25, 0.75 and 1.25.
        // The outer two clamp to black and white; the others give 255 * 0.25 = 64 and 255 * 0.75 =
        // 191.
        const int expected[] = {0, 64, 191, 255};
        for (int x = 0; x < 4; ++x) {
            QCOMPARE(qAlpha(out.pixel(x, 1)), 255);
            QVERIFY2(std::abs(qRed(out.pixel(x, 1)) - expected[x]) <= 1, qPrintable(QString::number(x)));
        }
    }

    void test_paint_matches_the_painters_drawing_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<int>("angle");
        QTest::newRow("up, rows cut off above and below") << QSize(36, 24) << QRectF(0, -10, 96, 72) << 0;
        // Column 3 has its centre at 3.5, right on the left edge. QRectF::contains counts an edge
        // as inside, so that column must be painted.
        QTest::newRow("up, fractional place") << QSize(36, 24) << QRectF(3.5, 2.25, 80.5, 61) << 0;
        QTest::newRow("down") << QSize(90, 70) << QRectF(10, 5, 60, 50) << 0;
        // Targets are given for the turned picture: 36x24 becomes 24x36, here enlarged twice to
        // 48x72.
        QTest::newRow("turned 90") << QSize(36, 24) << QRectF(10, 4, 48, 72) << 90;
        QTest::newRow("turned -90") << QSize(35, 23) << QRectF(0, 0, 64, 80) << -90;
        QTest::newRow("turned 180") << QSize(36, 24) << QRectF(5, 5, 80, 60) << 180;
    }
    void test_paint_matches_the_painters_drawing() {
        // The painter's own smooth drawing of the turned picture is the
        // reference; inside the target the two agree within rounding.
        QFETCH(QSize, picture);
        QFETCH(QRectF, target);
        QFETCH(int, angle);
        const QImage source = pattern(picture);
        PictureScaler scaler;
        QVERIFY(scaler.read(frame_of(source)));
        const QTransform turn = QTransform().rotate(angle);
        const std::optional<QTransform> exact = PictureScaler::quarter_turn_of(turn);
        QVERIFY(exact);

        // This format stores alpha, unlike RGB32, so the alpha check below shows what paint()
        // really wrote.
        QImage out(100, 80, QImage::Format_ARGB32_Premultiplied);
        out.fill(UNTOUCHED);
        scaler.paint(out, target, *exact, QRegion(out.rect()));

        QImage reference(out.size(), QImage::Format_RGB32);
        reference.fill(UNTOUCHED);
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, source.transformed(turn));
        }
        // Colours are compared one pixel in from the border, where the two may blend edges
        // differently; border pixels are still checked for coverage and alpha. For the "down" row
        // this leaves columns 11 to 68.
        const QRect inner = target.toAlignedRect().adjusted(1, 1, -1, -1) & out.rect();
        int worst = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb got = out.pixel(x, y);
                if (!target.contains(QPointF(x + 0.5, y + 0.5))) {
                    QCOMPARE(got, UNTOUCHED);
                } else {
                    QCOMPARE(qAlpha(got), 255);
                    if (inner.contains(x, y))
                        worst = std::max(worst, distance(got, reference.pixel(x, y)));
                }
            }
        QVERIFY2(worst <= 4, qPrintable(QString("worst channel difference %1").arg(worst)));
    }

    void test_paint_keeps_to_the_region() {
        // Two pieces with a hole between, as opaque items above cut them.
        PictureScaler scaler;
        QVERIFY(scaler.read(frame_of(pattern(QSize(30, 20)))));
        QImage out(60, 40, QImage::Format_RGB32);
        out.fill(UNTOUCHED);
        // The region breaks up into bands: rows 0 to 9 in full, rows 10 to 21 left and right of
        // the hole, and rows 22 to 39 in full.
        const QRegion region = QRegion(0, 0, 60, 40) - QRegion(20, 10, 15, 12);
        scaler.paint(out, QRectF(0, 0, 60, 40), QTransform(), region);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                QCOMPARE(out.pixel(x, y) == UNTOUCHED, !region.contains(QPoint(x, y)));
        // Painted piecewise or whole, the pixels are the same.
        QImage whole(out.size(), QImage::Format_RGB32);
        // Needs no fill first, since target and region together cover each pixel.
        scaler.paint(whole, QRectF(0, 0, 60, 40), QTransform(), QRegion(whole.rect()));
        for (const QRect& part : region)
            QCOMPARE(out.copy(part), whole.copy(part));
    }

    void test_quarter_turn_of_data() {
        QTest::addColumn<QTransform>("mapping");
        QTest::addColumn<bool>("turns");
        QTest::newRow("scaled and moved") << QTransform(2, 0, 0, 3, 10, 20) << true;
        QTest::newRow("turned 90 and scaled") << QTransform().rotate(90).scale(2, 2) << true;
        // A mirroring counts as a turn here: the axes need only stay along x and y, not keep their
        // handedness.
        QTest::newRow("mirrored") << QTransform(-1, 0, 0, 1, 0, 0) << true;
        QTest::newRow("turned 30") << QTransform().rotate(30) << false;
        QTest::newRow("sheared") << QTransform(1, 0, 0.5, 1, 0, 0) << false;
        // The y axis maps to a zero vector, which has no direction to keep.
        QTest::newRow("flattened") << QTransform(1, 0, 0, 0, 0, 0) << false;
        QTest::newRow("both axes along x") << QTransform(1, 0, 1, 0, 0, 0) << false;
    }
    void test_quarter_turn_of() {
        QFETCH(QTransform, mapping);
        QFETCH(bool, turns);
        const std::optional<QTransform> turn = PictureScaler::quarter_turn_of(mapping);
        QCOMPARE(bool(turn), turns);
        if (turn) {
            // The turn carries no shift, because the place comes from the target given to paint().
            QCOMPARE(turn->dx(), 0.0);
            QCOMPARE(turn->dy(), 0.0);
            // The same directions as the mapping's, of unit length.
            const QPointF x = mapping.map(QPointF(1, 0)) - mapping.map(QPointF(0, 0));
            // For "turned 90 and scaled" the x axis maps to (0, 2), which divided by its length 2
            // must equal the turn's (0, 1).
            const QPointF tx = turn->map(QPointF(1, 0));
            QCOMPARE(QPointF(x / std::hypot(x.x(), x.y())), tx);
        }
    }

    void test_camera_frames_read_at_their_own_size() {
        // Planar YUV of an odd size, as from a camera, and the next frame
        // into the same memory once nothing else holds it.
        VirtualClock clock;
        SyntheticCamera camera(0);
        camera.set_mode(359, 239, 16);
        QVideoFrame last;
        connect(&camera, &SyntheticCamera::frame_captured, this, [&](const QVideoFrame& f) { last = f; });
        camera.acquire(this);
        // At 16 frames a second a frame is due every 62.5 ms, so 63 ms brings the next one.
        clock.advance(63);
        QVERIFY(last.isValid());
        PictureScaler scaler;
        QVERIFY(scaler.read(last));
        QCOMPARE(scaler.picture().size(), QSize(359, 239));
        QCOMPARE(scaler.picture().format(), QImage::Format_RGB32);
        QVERIFY(distance(scaler.picture().pixel(20, 2), qRgb(191, 191, 191)) <= 8);
        // Only the address is kept. A QImage copy would share the pixels, and the next read()
        // could not write into them in place.
        const uchar* memory = scaler.picture().constBits();
        clock.advance(63);
        QVERIFY(scaler.read(last));
        QCOMPARE(scaler.picture().constBits(), memory);
        camera.release(this);

        // A failed read also drops the earlier picture, so a stale one is not left behind.
        QVERIFY(!scaler.read(QVideoFrame()));
        QVERIFY(scaler.picture().isNull());
    }
};

QTEST_MAIN(TestPictureScaler)
#include "tst_picture_scaler.moc"
