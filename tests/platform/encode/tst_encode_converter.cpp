// Frames of every pixel format a source may give, converted to the encoder's
// YUV420P. Qt's own reading of the same frame (toImage) is the reference.
#include "platform/media/encode/VideoFrameConverter.h"

#include <QImage>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

using platform::media::RawPicture;
using platform::media::VideoFrameConverter;
using F = QVideoFrameFormat;

// Test tables store their cells by meta type, which is what lets addColumn and QFETCH carry these
// enums.
Q_DECLARE_METATYPE(F::PixelFormat)
Q_DECLARE_METATYPE(RawPicture::Layout)

namespace {

struct Yuv {
    int y = 0, u = 0, v = 0;
};

// BT.601, video range: what the encoder's output is read as.
Yuv yuv_of(QRgb c) {
    // The luma weights add up to 219, so Y runs from 16 for black to 235 for white; the chroma
    // weights cancel out for greys, which gives 128. The orange used below, (224, 128, 32),
    // becomes Y 141, U 72, V 177.
    const double r = qRed(c), g = qGreen(c), b = qBlue(c);
    return {int(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)),
            int(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)),
            int(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255))};
}

// Chroma planes have half the luma's width and height, so both coordinates are halved for them: in
// a 32 by 16 frame luma is read at (16, 8) and chroma at (8, 4). Rows are found by linesize, which
// may be larger than the width.
Yuv centre_of(const AVFrame* f) {
    const int x = f->width / 2, y = f->height / 2;
    return {f->data[0][y * f->linesize[0] + x], f->data[1][(y / 2) * f->linesize[1] + x / 2],
            f->data[2][(y / 2) * f->linesize[2] + x / 2]};
}

// A frame of one colour: each plane filled with its repeating byte pattern.
QVideoFrame solid_frame(F::PixelFormat format, QSize size, const QList<QByteArray>& planes) {
    QVideoFrame frame(QVideoFrameFormat(size, format));
    // An invalid frame tells the caller that mapping failed; the test checks isValid() before
    // using it.
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    // The pattern runs straight on through any row padding and does not restart at each row, so
    // colours stay aligned only while the bytes per line are a multiple of the pattern's length.
    for (int p = 0; p < frame.planeCount() && p < planes.size(); ++p)
        for (int i = 0; i < frame.mappedBytes(p); ++i)
            frame.bits(p)[i] = static_cast<uchar>(planes[p][i % planes[p].size()]);
    // The frame has to be unmapped here, because toImage() and the converter need to map it again
    // for reading.
    frame.unmap();
    return frame;
}

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString show(const Yuv& c) {
    return QStringLiteral("Y %1 U %2 V %3").arg(c.y).arg(c.u).arg(c.v);
}

// The tolerance is inclusive and applies to each channel by itself, so a large error in one cannot
// be hidden by the others.
bool near(const Yuv& a, const Yuv& b, int tolerance) {
    return std::abs(a.y - b.y) <= tolerance && std::abs(a.u - b.u) <= tolerance &&
           std::abs(a.v - b.v) <= tolerance;
}

} // namespace

class TestEncodeConverter : public QObject {
    Q_OBJECT
private slots:
    void test_pixel_formats_data() {
        QTest::addColumn<F::PixelFormat>("format");
        QTest::addColumn<QList<QByteArray>>("planes");
        // An orange that tells every channel apart: R e0, G 80, B 20.
        QTest::newRow("ARGB8888") << F::Format_ARGB8888 << QList<QByteArray>{hex("ff e0 80 20")};
        // The X formats carry 00 in the spare byte where the A formats carry ff, so code that took
        // it for alpha would see a fully transparent pixel.
        QTest::newRow("XRGB8888") << F::Format_XRGB8888 << QList<QByteArray>{hex("00 e0 80 20")};
        QTest::newRow("BGRA8888") << F::Format_BGRA8888 << QList<QByteArray>{hex("20 80 e0 ff")};
        QTest::newRow("BGRX8888") << F::Format_BGRX8888 << QList<QByteArray>{hex("20 80 e0 00")};
        QTest::newRow("ABGR8888") << F::Format_ABGR8888 << QList<QByteArray>{hex("ff 20 80 e0")};
        QTest::newRow("XBGR8888") << F::Format_XBGR8888 << QList<QByteArray>{hex("00 20 80 e0")};
        QTest::newRow("RGBA8888") << F::Format_RGBA8888 << QList<QByteArray>{hex("e0 80 20 ff")};
        QTest::newRow("RGBX8888") << F::Format_RGBX8888 << QList<QByteArray>{hex("e0 80 20 00")};
        // A red in YUV: Y 51, U 5a, V f0.
        QTest::newRow("YUV420P") << F::Format_YUV420P << QList<QByteArray>{hex("51"), hex("5a"), hex("f0")};
        // YV12 stores the V plane before the U plane, so the last two patterns trade places.
        QTest::newRow("YV12") << F::Format_YV12 << QList<QByteArray>{hex("51"), hex("f0"), hex("5a")};
        // NV12 interleaves chroma in one plane, U first; NV21 below has V first.
        QTest::newRow("NV12") << F::Format_NV12 << QList<QByteArray>{hex("51"), hex("5af0")};
        QTest::newRow("NV21") << F::Format_NV21 << QList<QByteArray>{hex("51"), hex("f05a")};
        // Four bytes describe two pixels, each with its own Y and sharing one U and one V.
        QTest::newRow("UYVY") << F::Format_UYVY << QList<QByteArray>{hex("5a 51 f0 51")};
        QTest::newRow("YUYV") << F::Format_YUYV << QList<QByteArray>{hex("51 5a 51 f0")};
        // There is no chroma plane, so the reference is a grey and U and V are expected near 128.
        QTest::newRow("Y8") << F::Format_Y8 << QList<QByteArray>{hex("a0")};
    }
    void test_pixel_formats() {
        QFETCH(F::PixelFormat, format);
        QFETCH(QList<QByteArray>, planes);
        const QVideoFrame frame = solid_frame(format, QSize(64, 32), planes);
        QVERIFY(frame.isValid());
        const QImage reference = frame.toImage();
        QVERIFY(!reference.isNull());
        // Pixel (32, 16) is the middle of the 64 by 32 source, matching the point centre_of()
        // reads in the scaled output.
        const Yuv expected = yuv_of(reference.pixel(32, 16));

        VideoFrameConverter converter(32, 16); // scaled down on the way
        const AVFrame* out = converter.convert(frame);
        QVERIFY2(out, qPrintable(converter.error()));
        QCOMPARE(out->width, 32);
        QCOMPARE(out->height, 16);
        const Yuv got = centre_of(out);
        // For the YUV rows the expected value has gone through RGB and back, so the tolerance is
        // wider than the 3 used for raw pictures.
        QVERIFY2(near(got, expected, 6),
                 qPrintable(show(got) + QStringLiteral(" against ") + show(expected)));
    }

    void test_raw_pictures_data() {
        QTest::addColumn<RawPicture::Layout>("layout");
        QTest::addColumn<int>("stride");
        QTest::addColumn<QByteArray>("pixel");
        // The orange again: R e0, G 80, B 20.
        QTest::newRow("RGB24") << RawPicture::Layout::RGB24 << 0 << hex("e08020");
        // A row of 16 pixels takes 48 bytes, so a stride of 64 leaves 16 bytes of padding; for
        // BGRA32 below it is 64 bytes in a stride of 80.
        QTest::newRow("RGB24 with padded rows") << RawPicture::Layout::RGB24 << 64 << hex("e08020");
        QTest::newRow("BGRA32") << RawPicture::Layout::BGRA32 << 0 << hex("2080e0ff");
        QTest::newRow("BGRA32 with padded rows") << RawPicture::Layout::BGRA32 << 80 << hex("2080e0ff");
    }
    void test_raw_pictures() {
        QFETCH(RawPicture::Layout, layout);
        QFETCH(int, stride);
        QFETCH(QByteArray, pixel);
        RawPicture p;
        p.layout = layout;
        p.width = 16;
        p.height = 8;
        p.stride_bytes = stride;
        // A stride of 0 stands for tightly packed rows, so the row length is then worked out from
        // the width and the pixel size.
        const int row_bytes = stride ? stride : p.width * int(pixel.size());
        for (int r = 0; r < p.height; ++r) {
            QByteArray row = pixel.repeated(p.width);
            row.append(QByteArray(row_bytes - row.size(), char(0x55))); // padding is never read as picture
            p.bytes += row;
        }
        VideoFrameConverter converter(16, 8);
        const AVFrame* out = converter.convert(p);
        QVERIFY2(out, qPrintable(converter.error()));
        QVERIFY2(near(centre_of(out), yuv_of(qRgb(0xe0, 0x80, 0x20)), 3), qPrintable(show(centre_of(out))));
    }

    // The layout is left at its default, which this test needs to be I420: 8 by 4 luma bytes, then
    // two chroma planes of 4 by 2. No colour conversion is involved, hence the tolerance of 1.
    void test_i420_passes_through() {
        RawPicture p;
        p.width = 8;
        p.height = 4;
        p.bytes = QByteArray(32, char(0x51)) + QByteArray(8, char(0x5a)) + QByteArray(8, char(0xf0));
        VideoFrameConverter converter(8, 4);
        const AVFrame* out = converter.convert(p);
        QVERIFY2(out, qPrintable(converter.error()));
        const Yuv got = centre_of(out);
        QVERIFY2(near(got, Yuv{0x51, 0x5a, 0xf0}, 1), qPrintable(show(got)));
    }

    // Nothing is read past the bytes a picture has.
    void test_raw_pictures_that_lie_about_their_size_data() {
        QTest::addColumn<RawPicture::Layout>("layout");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("size");
        // 128 luma bytes and two planes of 32 make 192, so the picture has 191.
        QTest::newRow("I420 one byte short") << RawPicture::Layout::I420 << 0 << 16 * 8 + 2 * 8 * 4 - 1;
        QTest::newRow("RGB24 one byte short") << RawPicture::Layout::RGB24 << 0 << 16 * 8 * 3 - 1;
        // A row needs 16 * 4 = 64 bytes. The buffer is long enough for eight rows of 60, so it is
        // the stride that must be refused.
        QTest::newRow("BGRA32 stride shorter than a row") << RawPicture::Layout::BGRA32 << 60 << 16 * 8 * 4;
        // The buffer has 384 bytes, enough for packed rows of 48, but with a stride of 64 the
        // eighth row starts at 448.
        QTest::newRow("padded stride past the end") << RawPicture::Layout::RGB24 << 64 << 16 * 8 * 3;
    }
    void test_raw_pictures_that_lie_about_their_size() {
        QFETCH(RawPicture::Layout, layout);
        QFETCH(int, stride);
        QFETCH(int, size);
        RawPicture p;
        p.layout = layout;
        p.width = 16;
        p.height = 8;
        p.stride_bytes = stride;
        p.bytes = QByteArray(size, char(0x40));
        VideoFrameConverter converter(16, 8);
        QVERIFY(!converter.convert(p));
        // A refusal has to come with a reason as well as the null result.
        QVERIFY(!converter.error().isEmpty());
    }

    // The converter's picture is reused; one the encoder still holds must not be written over.
    void test_a_held_picture_is_not_overwritten() {
        VideoFrameConverter converter(8, 4);
        RawPicture p;
        p.width = 8;
        p.height = 4;
        p.bytes = QByteArray(48, char(0x40));
        // The clone is a second reference to the same pixel buffers, not a copy of them, just as
        // when an encoder keeps a frame. The next convert() therefore has to write to other
        // memory.
        AVFrame* held = av_frame_clone(converter.convert(p));
        p.bytes.fill(char(0x90));
        const AVFrame* next = converter.convert(p);
        QVERIFY(next);
        // If the buffer had been reused, the held frame would now read 0x90 too.
        QCOMPARE(int(held->data[0][0]), 0x40);
        QCOMPARE(int(next->data[0][0]), 0x90);
        // Gives up only the clone's reference; the frames that convert() returns are not freed by
        // the caller.
        av_frame_free(&held);
    }
};

QTEST_MAIN(TestEncodeConverter)
#include "tst_encode_converter.moc"
