#pragma once

#include "ByteBudget.h"
#include "EncodedPacket.h"
#include "EncoderSettings.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::media {

// H.264 by libx264: baseline, zero latency, no B-frames, a key frame every
// key_frame_interval frames and no others unless asked, so the GOP is what
// the camera says. Output is Annex B; the SPS and PPS are in extradata().
//
// Rate: quality 0 is average bit rate at the limit with a VBV buffer of
// VBV_BUFFER_MS at the limit, so the picture gives way to the limit. With a
// whole second of buffer x264 paid back its slow start in a burst (one second
// at 1.16 times the limit); half a second holds every second within a few
// per cent. Quality above
// 0 is a constant rate factor from the quality, which holds the picture; the
// caller drops frames when budget() says the stream is ahead of its limit.
// There VBV caps the rate at QUALITY_CAP_FACTOR times the limit: a cap at the
// limit itself would degrade the picture before any frame had to go, and no
// cap would let one frame spend seconds of budget. So the picture holds down
// to 1 / QUALITY_CAP_FACTOR of the frame rate, and gives way after that.
// A change of limit, or of quality within 1..100, retunes x264 in place: no
// key frame, the same parameter sets. Going between 0 and above 0 changes
// x264's rate control method, which only a reopen can do: that costs a key
// frame, and the parameter sets may change.
//
// x264 (as libavcodec drives it) spends its rate per frame at the nominal
// frame rate, whatever the timestamps say; honouring timestamps would cost a
// frame of delay. So the encoder follows the rate the camera really delivers
// at, frames the caller skipped included, and retunes in place when it moves
// by a tenth: the limit holds per second of capture.
class H264Encoder {
public:
    static constexpr int VBV_BUFFER_MS = 500;
    static constexpr int QUALITY_CAP_FACTOR = 2;
    // How far the followed frame rate may go from the nominal one.
    static constexpr double MIN_FRAME_TIME_SCALE = 0.5, MAX_FRAME_TIME_SCALE = 4;
    static constexpr int MIN_LIMIT_BYTES_PER_S = 1000;
    // Beyond the preset. Key frames only at the interval: a scene cut would
    // break the GOP the camera asked for. No 4x4 intra blocks in predicted
    // frames: a tenth of a frame's encoding time at 360x240, for about 0.15 dB
    // of PSNR on a grainy picture and none on a detailed one; key frames keep them.
    static constexpr const char* X264_PARAMS = "scenecut=0:partitions=none";

    // The settings as the encoder takes them: even sizes, limit and quality in range.
    static VideoSettings encodable(VideoSettings settings);

    explicit H264Encoder(const VideoSettings& settings);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    bool is_open() const { return _ctx != nullptr; }
    const QString& error() const { return _error; }
    const VideoSettings& settings() const { return _settings; }
    QByteArray extradata() const;

    void set_limit(int limit_bytes_per_s, int quality);
    // The next frame encoded is a key frame.
    void request_key_frame() { _key_requested = true; }
    bool key_frame_requested() const { return _key_requested; }
    // The capture time of the last key frame that came out; none before the first.
    std::optional<qint64> last_key_frame_us() const { return _last_key_us; }
    // Whether a frame went in yet; the first one is a key frame anyway.
    bool started() const { return _has_pts; }

    // Encodes a YUV420P frame of the encoder's size captured at that time;
    // the packets that come out are appended. Times that do not advance are
    // moved just past the last one, as the encoder needs.
    bool encode(AVFrame* frame, qint64 capture_time_us, std::vector<EncodedPacket>& out);
    // A frame captured but not encoded (dropped for the budget, unreadable):
    // it counts towards the camera's frame rate.
    void skip_frame(qint64 capture_time_us) { count_frame(capture_time_us); }
    // Drains the encoder; it takes no frames after this.
    bool flush(std::vector<EncodedPacket>& out);

    // Bytes sent against the limit, on the capture clock.
    const ByteBudget& budget() const { return _budget; }
    // The rate factor for a quality of 1..100: 51 (worst) down to
    // BEST_RATE_FACTOR. At this size a sensor's grain is what a rate factor
    // below about 28 spends its bytes on, not the picture: the default 95
    // (28.2) carries a camera's 16 frames a second within the usual limits,
    // where 18 at the top carried 10. The scale is the preset's: superfast
    // spends at 28.2 what veryfast spent at 26.3, for the same picture.
    static constexpr double BEST_RATE_FACTOR = 27;
    static double rate_factor(int quality);

private:
    bool open();
    void close();
    void apply_rate();
    void count_frame(qint64 capture_time_us);
    void follow_frame_rate(qint64 interval_us);
    bool receive(std::vector<EncodedPacket>& out);
    bool fail(const QString& what);

    VideoSettings _settings;
    AVCodecContext* _ctx = nullptr;
    AVPacket* _packet = nullptr;
    ByteBudget _budget;
    qint64 _last_pts_us = 0;
    bool _has_pts = false;
    bool _key_requested = false;
    qint64 _last_capture_us = 0;
    std::optional<qint64> _last_key_us;
    bool _has_capture = false;
    double _mean_interval_us = 0; // between captured frames, over about a GOP
    double _frame_time_scale = 1; // real time per frame over nominal, as x264 was last told
    QString _error;
};

} // namespace platform::media
