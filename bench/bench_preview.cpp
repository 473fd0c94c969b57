// The preview's painting of one camera frame (360x240) over a 960x640 window
// (landscape) and turned into a 640x960 one (portrait), against Qt's own
// smooth drawing of the same picture (the peer the software renderer would
// use) and swscale scaling to the shown size, in one run. The window's pixels
// are pushed out of the cache between frames, as they are in a live window
// where the X server reads them between two frames (WARM=1 leaves them in).
// Qt's painter scales on threads of its own, so the CPU time is the whole
// process's.
//   bench_preview [Google Benchmark flags]
#include "platform/media/PictureScaler.h"

#include <benchmark/benchmark.h>

#include <QPainter>
#include <QVideoFrame>

#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

using platform::media::PictureScaler;

namespace {

constexpr int W = 360, H = 240;
const QSize LANDSCAPE(960, 640), PORTRAIT(640, 960);

QImage camera_picture() {
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(x * 255 / W, y * 255 / H, (x * y) & 255));
    return image;
}

QVideoFrame camera_frame() {
    const QImage image = camera_picture();
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRX8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < H; ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size_t(W) * 4);
    frame.unmap();
    return frame;
}

// Pushes the window's pixels out of the cache, as the X server's read and
// the rest of a frame's work do.
bool cold = true;
void evict() {
    if (!cold)
        return;
    static std::vector<char> other(64 << 20, 1);
    for (size_t i = 0; i < other.size(); i += 64)
        benchmark::DoNotOptimize(other[i] += 1);
}

// The same, outside the timing.
void evict_untimed(benchmark::State& state) {
    state.PauseTiming();
    evict();
    state.ResumeTiming();
}

// A case's window (argument 1: portrait) and camera frame.
struct Stand {
    explicit Stand(const benchmark::State& state)
        : portrait(state.range(0) != 0), size(portrait ? PORTRAIT : LANDSCAPE),
          window(size, QImage::Format_RGB32), frame(camera_frame()) {
        window.fill(Qt::black);
    }
    const bool portrait;
    const QSize size;
    QImage window;
    const QVideoFrame frame;
};

void BM_ours(benchmark::State& state) {
    Stand stand(state);
    PictureScaler scaler;
    const QTransform turn = stand.portrait ? QTransform(0, 1, -1, 0, 0, 0) : QTransform();
    for (auto _ : state) {
        evict_untimed(state);
        scaler.read(stand.frame);
        scaler.paint(stand.window, QRectF(QPointF(0, 0), QSizeF(stand.size)), turn,
                     QRegion(stand.window.rect()));
        benchmark::ClobberMemory();
    }
}

void BM_qt_painter(benchmark::State& state) {
    Stand stand(state);
    PictureScaler reader;
    for (auto _ : state) {
        evict_untimed(state);
        reader.read(stand.frame);
        QPainter painter(&stand.window);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (stand.portrait) {
            painter.translate(stand.size.width(), 0);
            painter.rotate(90);
        }
        painter.drawImage(QRectF(0, 0, LANDSCAPE.width(), LANDSCAPE.height()), reader.picture());
    }
}

void BM_swscale_to_size(benchmark::State& state) {
    QImage window(LANDSCAPE, QImage::Format_RGB32);
    const QImage picture = camera_picture();
    SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_BGR0, LANDSCAPE.width(), LANDSCAPE.height(),
                                     AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const std::uint8_t* in[4] = {picture.constBits()};
    const int in_strides[4] = {int(picture.bytesPerLine())};
    std::uint8_t* out[4] = {window.bits()};
    const int out_strides[4] = {int(window.bytesPerLine())};
    for (auto _ : state) {
        evict_untimed(state);
        sws_scale(sws, in, in_strides, 0, H, out, out_strides);
    }
    sws_freeContext(sws);
}

} // namespace

BENCHMARK(BM_ours)
    ->ArgName("portrait")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_qt_painter)
    ->ArgName("portrait")
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_swscale_to_size)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    cold = !getenv("WARM");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
}
