#pragma once

#include "platform/media/Camera.h"
#include "platform/media/feed/AdaptiveRate.h"
#include "platform/media/Microphone.h"
#include "platform/media/encode/EncoderThread.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace platform::rtmp {
class NetStream;
}

namespace platform::media {

struct MediaTag;

// Feeds a live stream: the camera's frames and the microphone's sound go
// through the encoder thread, and the tags that come back are sent on the
// stream while it publishes. A stream that starts publishing gets the
// metadata first; each stream's sequence header goes once, right before that
// stream's first tag and on its clock, and again only when the encoder's
// configuration changes (servers keep it for viewers who join later), so
// neither stream's timestamps ever go back. Video goes from a key frame on.
// Until the stream publishes the camera's frames are not encoded at all (and
// count as not delivered).
//
// Congestion: when sending a video tag would leave more than
// MAX_QUEUED_MEDIA_MS of media waiting in the socket, video tags are dropped
// up to the next key frame that finds the queue drained, which is asked for
// once the queue has drained; each dropped frame is reported to the camera,
// so its measured rate shows it. Audio is never dropped here. Beneath that,
// the video rate follows what the link carries (AdaptiveRate), the camera's
// limit its ceiling, so that a narrower link costs picture rather than frames.
class StreamFeed : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint32_t MAX_QUEUED_MEDIA_MS = 700;
    static constexpr std::size_t MAX_KEPT_LATENCIES = 4096;

    explicit StreamFeed(QObject* parent = nullptr);
    ~StreamFeed() override;

    // None: what is encoded goes nowhere.
    void set_stream(rtmp::NetStream* stream);
    // None: the stream carries no video (no audio) from now on.
    void attach_camera(Camera* camera);
    void attach_microphone(Microphone* microphone);
    Camera* camera() const { return _camera; }
    Microphone* microphone() const { return _microphone; }
    // An x264 preset name, for the next opening of the video encoder.
    void set_preset(const QByteArray& preset) { _preset = preset; }

    // Figures for the headless run and the benchmarks.
    struct Figures {
        qint64 video_bytes = 0;
        qint64 audio_bytes = 0;
        qint64 video_frames_encoded = 0;
        qint64 video_frames_sent = 0;
        qint64 video_frames_dropped = 0;
        qint64 last_capture_to_send_us = 0; // capture to socket of the last video tag sent
    };
    const Figures& figures() const { return _figures; }
    // The rate the encoder is held to now.
    const AdaptiveRate& rate() const { return _rate; }
    // The capture-to-socket latencies of the video tags sent since the last call, in µs.
    std::vector<qint64> take_latencies_us();

signals:
    void failed(const QString& what);

private:
    void on_frame(const QVideoFrame& frame, qint64 capture_us);
    void on_pcm(const QByteArray& samples, int rate_hz, qint64 capture_us);
    void on_tag(const platform::media::MediaTag& tag);
    void on_encoder_drop(qint64 capture_time_us, platform::media::FrameDrop reason);
    void open_video();
    void open_audio();
    bool stream_ready(std::uint32_t timestamp_ms, bool at_key_frame);
    bool send(std::uint8_t type, std::uint32_t timestamp_ms, const QByteArray& body);
    bool send_header_if_due(std::uint8_t type, std::uint32_t timestamp_ms);
    std::uint32_t queued_ms_with(std::uint32_t timestamp_ms);
    void drop_video_frame();
    void adapt_rate();
    void apply_rate();

    EncoderThread _encoder;
    QPointer<Camera> _camera;
    QPointer<Microphone> _microphone;
    QPointer<rtmp::NetStream> _stream;
    QByteArray _preset = VideoSettings{}.preset;
    bool _stream_started = false;    // metadata sent on the current stream
    bool _video_header_due = false;  // the AVC configuration goes before the next video tag
    bool _audio_header_due = false;  // the AAC configuration goes before the next audio tag
    std::uint32_t _last_sent_ms = 0; // the newest timestamp sent on the current stream
    bool _skipping_video = false;    // waiting for a key frame
    bool _key_asked_drained = false; // that key frame asked for on a drained link
    bool _video_idle = true;         // frames were left out while the stream did not publish
    qint64 _last_video_us = -1;      // capture time of the newest video tag that came out of the encoder
    Figures _figures;
    AdaptiveRate _rate;
    std::vector<qint64> _latencies_us;
};

} // namespace platform::media
