#pragma once

#include <QByteArray>
#include <QString>
#include <QVideoFrame>
#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace platform::media {

// A picture in memory, for sources that do not make QVideoFrames.
struct RawPicture {
    enum class Layout : std::uint8_t {
        I420 = 1, // Y plane, then U and V at half width and height
        RGB24,    // R G B bytes
        BGRA32,   // B G R A bytes, as QImage::Format_RGB32 lies in memory
    };
    Layout layout = Layout::I420;
    int width = 0;
    int height = 0;
    int stride_bytes = 0; // of a row of the first plane; 0 for rows without padding
    QByteArray bytes;
};

// Turns whatever pixel format a source gives into YUV420P at the encoder's
// size, scaling with libswscale. Runs on the encoding thread.
class VideoFrameConverter {
public:
    VideoFrameConverter(int width, int height);
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // The converted picture, owned here and valid until the next call; null
    // when the input cannot be read (error() says why).
    AVFrame* convert(const QVideoFrame& frame);
    AVFrame* convert(const RawPicture& picture);
    const QString& error() const { return _error; }

private:
    AVFrame* scale(int av_format, int width, int height, const std::uint8_t* const planes[],
                   const int strides[]);
    AVFrame* convert_image(const QVideoFrame& frame);
    AVFrame* fail(const QString& what);

    int _width = 0;
    int _height = 0;
    AVFrame* _frame = nullptr;
    SwsContext* _sws = nullptr;
    QString _error;
};

} // namespace platform::media
