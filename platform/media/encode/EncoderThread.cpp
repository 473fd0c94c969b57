/*
 * Turns each call into a job that one worker thread runs, in the order queued, against a single
 * EncoderWorker. Results travel back as queued calls and leave as signals. The job queue, its two
 * running totals and the stop flag are shared under _mutex; the settings and sequence headers stay
 * on the event thread and need no lock. The worker must exist before the thread starts and outlive
 * it, which fixes the order in the constructor and destructor.
 */
#include "EncoderThread.h"

#include "AacEncoder.h"
#include "H264Encoder.h"

#include "platform/Diagnostics.h"
#include "platform/rtmp/RtmpMessage.h"

#include <QThread>
#include <algorithm>
#include <cmath>

namespace platform::media {

EncoderThread::EncoderThread(QObject* parent) : QObject(parent) {
    EncoderWorker::Output output;
    // The worker runs on _thread; what it reports crosses to the event thread
    // as queued calls on this object, dropped if this object is gone.
    output.tags = [this](std::vector<MediaTag>&& tags) {
        QMetaObject::invokeMethod(
            this, [this, tags = std::move(tags)]() mutable { deliver(std::move(tags)); },
            Qt::QueuedConnection);
    };
    output.dropped = [this](qint64 capture_time_us, FrameDrop reason) {
        QMetaObject::invokeMethod(
            this, [this, capture_time_us, reason] { emit video_frame_dropped(capture_time_us, reason); },
            Qt::QueuedConnection);
    };
    output.failed = [this](const QString& what) {
        QMetaObject::invokeMethod(
            this, [this, what] { emit failed(what); }, Qt::QueuedConnection);
    };
    _worker = std::make_unique<EncoderWorker>(std::move(output));

    _thread.reset(QThread::create([this] { work(); }));
    _thread->setObjectName(QStringLiteral("encoder"));
    _thread->start();
}

EncoderThread::~EncoderThread() {
    {
        // Set under the lock, or the worker could test the flag, miss both the change and the
        // notification, and then sleep for good while wait() below blocks.
        std::lock_guard lock(_mutex);
        _jobs.clear();
        _stopping = true;
    }
    _wake.notify_one();
    _thread->wait();
    _worker.reset();
}

// Appends and trims under one lock, so the worker does not see a queue above its bounds. What was
// dropped is noted and reported after the unlock: a slot may call push() again, and _mutex is not
// recursive.
void EncoderThread::push(Job job, bool wake) {
    std::vector<qint64> dropped_frames;
    qint64 dropped_audio_us = 0;
    {
        std::lock_guard lock(_mutex);
        if (job.kind == JobKind::VIDEO_FRAME)
            ++_queued_video;
        _queued_audio_us += job.audio_us;
        _jobs.push_back(std::move(job));
        // With frames A and B waiting, pushing C removes A. Commands and sound keep their places,
        // and the search finds a frame because _queued_video counts those in _jobs.
        while (_queued_video > MAX_QUEUED_VIDEO_FRAMES) {
            const auto oldest = std::find_if(_jobs.begin(), _jobs.end(),
                                             [](const Job& j) { return j.kind == JobKind::VIDEO_FRAME; });
            dropped_frames.push_back(oldest->capture_time_us);
            _jobs.erase(oldest);
            --_queued_video;
        }
        // The limit is 2,000,000 us: twenty pieces of 100 ms fit, and a twenty-first drops the
        // oldest. A single piece longer than the limit ends up dropping itself after the others.
        while (_queued_audio_us > MAX_QUEUED_AUDIO_MS * 1000) {
            const auto oldest = std::find_if(_jobs.begin(), _jobs.end(),
                                             [](const Job& j) { return j.kind == JobKind::AUDIO; });
            dropped_audio_us += oldest->audio_us;
            _queued_audio_us -= oldest->audio_us;
            _jobs.erase(oldest);
        }
    }
    if (wake)
        _wake.notify_one();
    if (dropped_audio_us > 0)
        Diagnostics::write({QStringLiteral("EncoderThread: audio dropped, encoder behind"),
                            QString::number(dropped_audio_us / 1000) + QStringLiteral(" ms")});
    for (qint64 capture_time_us : dropped_frames)
        emit video_frame_dropped(capture_time_us, FrameDrop::QUEUE_FULL);
}

// Worker thread.
void EncoderThread::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            // The predicate reads the queue itself, so a notification sent while the worker was
            // busy is not missed.
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping)
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
            if (job.kind == JobKind::VIDEO_FRAME)
                --_queued_video;
            _queued_audio_us -= job.audio_us;
        }
        // Run outside the lock, so push() does not wait for an encode. The job is destroyed at the
        // end of this pass, which releases its frame or samples before the next wait.
        job.run(*_worker);
    }
}

void EncoderThread::deliver(std::vector<MediaTag> tags) {
    for (const MediaTag& tag : tags) {
        // Stored before the signal, so a slot that calls sequence_headers() already finds this
        // one.
        if (tag.sequence_header)
            (tag.flv.type == rtmp::message_type::VIDEO ? _video_header : _audio_header) = tag;
        emit tag_ready(tag);
    }
}

void EncoderThread::open_video(const VideoSettings& settings) {
    // The copy kept for video_settings() and meta_data() is what encodable() returns; the worker
    // receives the settings as given.
    _video = H264Encoder::encodable(settings);
    _video_header.reset();
    push({JobKind::COMMAND, 0, 0, [settings](EncoderWorker& w) { w.open_video(settings); }});
}

void EncoderThread::close_video() {
    _video.reset();
    _video_header.reset();
    push({JobKind::COMMAND, 0, 0, [](EncoderWorker& w) { w.close_video(); }});
}

void EncoderThread::open_audio(const AudioSettings& settings) {
    _audio = settings;
    _audio_frames_pushed = 0;
    _audio_header.reset();
    push({JobKind::COMMAND, 0, 0, [settings](EncoderWorker& w) { w.open_audio(settings); }});
}

void EncoderThread::close_audio() {
    _audio.reset();
    _audio_header.reset();
    push({JobKind::COMMAND, 0, 0, [](EncoderWorker& w) { w.close_audio(); }});
}

void EncoderThread::push_video(const QVideoFrame& frame, qint64 capture_time_us) {
    push({JobKind::VIDEO_FRAME, capture_time_us, 0,
          [frame, capture_time_us](EncoderWorker& w) { w.encode_video(frame, capture_time_us); }});
}

void EncoderThread::push_video(const RawPicture& picture, qint64 capture_time_us) {
    push({JobKind::VIDEO_FRAME, capture_time_us, 0,
          [picture, capture_time_us](EncoderWorker& w) { w.encode_video(picture, capture_time_us); }});
}

void EncoderThread::push_audio(std::span<const std::int16_t> samples, int sample_rate_hz,
                               qint64 capture_time_us) {
    if (samples.empty() || sample_rate_hz <= 0)
        return;
    const qint64 span_us = static_cast<qint64>(samples.size()) * 1000000 / sample_rate_hz;
    // Sound wakes the worker only when it completes one of the encoder's
    // frames: before that the encoder has nothing to give, and a microphone's
    // small pieces would cost a wake-up each. A frame that waits meanwhile
    // takes the pieces along.
    const double frames_before = _audio_frames_pushed;
    // Counted at the encoder's rate: 441 samples at 44100 Hz become 110.25 at 11025 Hz, then a
    // fraction of FRAME_SAMPLES.
    if (_audio)
        _audio_frames_pushed +=
            double(samples.size()) * _audio->sample_rate_hz / sample_rate_hz / AacEncoder::FRAME_SAMPLES;
    // The small addend absorbs rounding, so a sum of 2.9999999999 counts as three frames. Going
    // from 2.9 to 3.1 then wakes the worker; 3.1 to 3.3 does not.
    const auto whole = [](double frames) { return std::floor(frames + 1e-9); };
    const bool completes_frame = !_audio || whole(_audio_frames_pushed) > whole(frames_before);
    push({JobKind::AUDIO, capture_time_us, span_us,
          [pcm = std::vector<std::int16_t>(samples.begin(), samples.end()), sample_rate_hz,
           capture_time_us](EncoderWorker& w) { w.encode_audio(pcm, sample_rate_hz, capture_time_us); }},
         completes_frame);
}

void EncoderThread::set_limit(int limit_bytes_per_s, int quality) {
    if (_video) {
        _video->limit_bytes_per_s = limit_bytes_per_s;
        _video->quality = quality;
        _video = H264Encoder::encodable(*_video);
    }
    push({JobKind::COMMAND, 0, 0,
          [limit_bytes_per_s, quality](EncoderWorker& w) { w.set_limit(limit_bytes_per_s, quality); }});
}

void EncoderThread::request_key_frame() {
    push({JobKind::COMMAND, 0, 0, [](EncoderWorker& w) { w.request_key_frame(); }});
}

void EncoderThread::request_key_frame_unless_sent_after(qint64 seen_us) {
    // The comparison happens when the job runs, after the frames ahead of it, so a key frame among
    // those counts.
    push({JobKind::COMMAND, 0, 0,
          [seen_us](EncoderWorker& w) { w.request_key_frame_unless_sent_after(seen_us); }});
}

void EncoderThread::finish() {
    push({JobKind::COMMAND, 0, 0, [this](EncoderWorker& w) {
              w.finish();
              // Posted after w.finish() has posted the last tags to the same object, so finished()
              // arrives behind them.
              QMetaObject::invokeMethod(
                  this, [this] { emit finished(); }, Qt::QueuedConnection);
          }});
}

std::vector<MediaTag> EncoderThread::sequence_headers() const {
    std::vector<MediaTag> headers;
    if (_video_header)
        headers.push_back(*_video_header);
    if (_audio_header)
        headers.push_back(*_audio_header);
    return headers;
}

rtmp::Amf0Value EncoderThread::meta_data() const {
    return FlvTagBuilder::meta_data(_video, _audio);
}

} // namespace platform::media
