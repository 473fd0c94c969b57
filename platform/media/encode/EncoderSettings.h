#pragma once

#include <QByteArray>

namespace platform::media {

// What the camera asks of the video encoder.
struct VideoSettings {
    int width = 360;
    int height = 240;
    int frames_per_s = 16;
    int key_frame_interval = 16; // frames
    int limit_bytes_per_s = 80000;
    // 0: the limit governs and the picture degrades to hold it. 1..100: a rate
    // factor holds the picture and frames are dropped to keep within the limit.
    int quality = 0;
    // An x264 preset name. superfast costs about half of veryfast's time per
    // frame at 360x240, for 0.1-0.2 dB of SSIM and PSNR.
    QByteArray preset = "superfast";
};

// What the microphone asks of the audio encoder.
struct AudioSettings {
    int sample_rate_hz = 11025;
    int bits_per_s = 32000;
};

} // namespace platform::media
