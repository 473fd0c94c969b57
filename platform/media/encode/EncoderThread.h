#pragma once

#include "EncoderSettings.h"
#include "EncoderWorker.h"
#include "FlvTagBuilder.h"
#include "VideoFrameConverter.h"

#include "platform/rtmp/Amf0Value.h"

#include <QObject>
#include <QVideoFrame>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

class QThread;

namespace platform::media {

// The encoding stage on its own worker thread. Everything here is called on
// the event thread; frames, PCM and commands queue up for the worker in the
// order given, and tags come back as signals on the event thread, the
// sequence headers before the media they configure.
//
// The queue is bounded. When the encoder falls behind, the oldest waiting
// video frame is dropped (it was never encoded, so nothing refers to it and
// no key frame is lost; the newest picture is the one worth sending), and
// audio beyond MAX_QUEUED_AUDIO_MS goes the same way, the encoder filling
// the gap with silence so that audio stays in step.
//
// At quality above 0 the worker drops frames that would put the video ahead
// of its limit (FrameDrop::OVER_BUDGET). Dropping for a congested link is
// the publisher's: it skips tags up to the next key_frame one, and may ask
// for that key frame at once with request_key_frame().
class EncoderThread : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_QUEUED_VIDEO_FRAMES = 2;
    static constexpr qint64 MAX_QUEUED_AUDIO_MS = 2000;

    explicit EncoderThread(QObject* parent = nullptr);
    // Stops the worker after the job under way; what still waits is dropped.
    ~EncoderThread() override;

    void open_video(const VideoSettings& settings);
    void close_video();
    void open_audio(const AudioSettings& settings);
    void close_audio();

    // capture_time_us: the capture clock, shared by the camera and the microphone.
    void push_video(const QVideoFrame& frame, qint64 capture_time_us);
    void push_video(const RawPicture& picture, qint64 capture_time_us);
    void push_audio(std::span<const std::int16_t> samples, int sample_rate_hz, qint64 capture_time_us);

    // In place for a new limit; see H264Encoder for a change of quality.
    void set_limit(int limit_bytes_per_s, int quality);
    void request_key_frame();
    // A key frame soon, unless one captured after seen_us is already on its
    // way (a stream that starts waits for the next key frame, which may be
    // the encoder's own).
    void request_key_frame_unless_sent_after(qint64 seen_us);
    // Drains the encoders, then finished(). Open them again to go on.
    void finish();

    // The latest sequence headers delivered, for a stream that starts over.
    std::vector<MediaTag> sequence_headers() const;
    // onMetaData's array for the streams open now.
    rtmp::Amf0Value meta_data() const;
    const std::optional<VideoSettings>& video_settings() const { return _video; }
    const std::optional<AudioSettings>& audio_settings() const { return _audio; }

signals:
    void tag_ready(const platform::media::MediaTag& tag);
    void video_frame_dropped(qint64 capture_time_us, platform::media::FrameDrop reason);
    void failed(const QString& what);
    void finished();

private:
    enum class JobKind : std::uint8_t { COMMAND = 1, VIDEO_FRAME, AUDIO };
    struct Job {
        JobKind kind = JobKind::COMMAND;
        qint64 capture_time_us = 0;
        qint64 audio_us = 0; // the span of an audio job
        std::function<void(EncoderWorker&)> run;
    };

    // wake: the worker may have to run it now; otherwise it waits for the next job that wakes it.
    void push(Job job, bool wake = true);
    void work();
    void deliver(std::vector<MediaTag> tags);

    std::unique_ptr<EncoderWorker> _worker;
    // The worker runs jobs and waits on _wake: no event loop of its own, so a
    // frame reaches it with one wake-up and nothing else to go through.
    std::unique_ptr<QThread> _thread;

    std::mutex _mutex; // guards what follows, shared with the worker thread
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    int _queued_video = 0;
    qint64 _queued_audio_us = 0;
    bool _stopping = false;

    // Event thread only.
    std::optional<VideoSettings> _video;
    std::optional<AudioSettings> _audio;
    double _audio_frames_pushed = 0; // of the audio encoder's frames, since it was opened
    std::optional<MediaTag> _video_header;
    std::optional<MediaTag> _audio_header;
};

} // namespace platform::media
