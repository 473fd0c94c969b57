#pragma once

// Test media made here: a moving gradient with grain, and a tone. The grain
// stands for a camera's noise, so that the limit, not the content, decides
// how many bytes the encoder spends.

#include "platform/media/encode/VideoFrameConverter.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace synthetic {

inline constexpr int WIDTH = 360;
inline constexpr int HEIGHT = 240;
inline constexpr int FPS = 16;
inline constexpr int RATE_HZ = 11025;

inline qint64 frame_time_us(int index, qint64 start_us = 0) {
    return start_us + qint64(index) * 1000000 / FPS;
}

class Grain {
public:
    explicit Grain(std::uint32_t seed) : _state(seed | 1) {}
    int next(int amplitude) {
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        return static_cast<int>(_state % std::uint32_t(2 * amplitude + 1)) - amplitude;
    }

private:
    std::uint32_t _state;
};

inline std::uint8_t clamp8(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Frame `index` as I420: the gradient moves 4 pixels a frame.
inline platform::media::RawPicture i420(int index, int width = WIDTH, int height = HEIGHT, int grain = 6) {
    platform::media::RawPicture p;
    p.layout = platform::media::RawPicture::Layout::I420;
    p.width = width;
    p.height = height;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    p.bytes.resize(qsizetype(width) * height + 2 * qsizetype(cw) * ch);
    auto* y = reinterpret_cast<std::uint8_t*>(p.bytes.data());
    std::uint8_t* u = y + width * height;
    std::uint8_t* v = u + cw * ch;
    Grain g(std::uint32_t(index) * 2654435761u + 1);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            y[r * width + c] = clamp8(16 + ((c + r + 4 * index) % 220) + g.next(grain));
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c) {
            u[r * cw + c] = clamp8(128 + ((2 * c + 2 * index) % 64) - 32);
            v[r * cw + c] = clamp8(128 + ((2 * r + index) % 64) - 32);
        }
    return p;
}

// The same kind of picture as a camera's BGRA QVideoFrame.
inline QVideoFrame bgra_frame(int index, int width = WIDTH, int height = HEIGHT, int grain = 6) {
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    Grain g(std::uint32_t(index) * 2654435761u + 7);
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = frame.bits(0) + qsizetype(r) * frame.bytesPerLine(0);
        for (int c = 0; c < width; ++c) {
            const int base = (c + r + 4 * index) % 256;
            row[4 * c + 0] = clamp8(255 - base + g.next(grain));
            row[4 * c + 1] = clamp8(base / 2 + 64 + g.next(grain));
            row[4 * c + 2] = clamp8(base + g.next(grain));
            row[4 * c + 3] = 255;
        }
    }
    frame.unmap();
    return frame;
}

// A 440 Hz tone, samples [first, first + count) of it.
inline std::vector<std::int16_t> tone(qint64 first, int count, int rate_hz = RATE_HZ) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        s[std::size_t(i)] =
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(first + i) / rate_hz));
    return s;
}

} // namespace synthetic
