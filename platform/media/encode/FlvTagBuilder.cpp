/*
 * Wraps encoder output in FLV tag bodies and decides when a decoder configuration has to precede
 * it. The configuration setters only store bytes and raise a due flag; add_video() and add_audio()
 * emit the header with the next usable packet, at that packet's time, and clear the flag. Both
 * take timestamps from one shared origin but keep a last value each, so the streams stay aligned
 * while each is monotonic by itself. The metadata functions are static and touch none of this
 * state.
 */
#include "FlvTagBuilder.h"

#include "AvcFormat.h"

#include "platform/rtmp/Amf0Writer.h"
#include "platform/rtmp/Bytes.h"
#include "platform/rtmp/RtmpMessage.h"

#include <algorithm>
#include <limits>

namespace platform::media {

using namespace rtmp::bytes;

void FlvTagBuilder::start_clock(qint64 capture_time_us) {
    if (_clock_started)
        return;
    _clock_started = true;
    _origin_us = capture_time_us;
}

void FlvTagBuilder::set_video_config(QByteArrayView annex_b) {
    const QByteArray record = AvcFormat::decoder_configuration_record(annex_b);
    // An empty record leaves the job to the key frames; the record in use stays until one of them
    // brings a different one.
    _video_config_from_frames = record.isEmpty();
    if (record.isEmpty() || record == _video_record)
        return;
    _video_record = record;
    _video_header_due = true;
}

void FlvTagBuilder::reset_video() {
    // With the record cleared, add_video() drops packets until set_video_config() or a key frame
    // supplies a new one. The clock and _last_video_ms are kept, so timestamps run on across
    // encoders.
    _video_config_from_frames = true;
    _video_record.clear();
    _video_header_due = true;
}

void FlvTagBuilder::reset_audio() {
    // The due flag need not be raised here: against an empty stored configuration, the next
    // non-empty one counts as changed and raises it. Until then add_audio() drops its packets.
    _audio_config.clear();
}

void FlvTagBuilder::set_audio_config(QByteArrayView audio_specific_config) {
    if (audio_specific_config == QByteArrayView(_audio_config))
        return;
    _audio_config = audio_specific_config.toByteArray();
    _audio_header_due = true;
}

std::uint32_t FlvTagBuilder::stream_time_ms(qint64 pts_us, std::uint32_t& last_ms) {
    start_clock(pts_us);
    const qint64 since_us = pts_us - _origin_us;
    // With an origin of 5,000,000 us, a pts of 5,041,700 gives 41 ms and one of 4,990,000 gives 0.
    // At the top the value sticks at the 32-bit maximum instead of wrapping to 0.
    const qint64 ms =
        std::min<qint64>(since_us > 0 ? since_us / 1000 : 0, std::numeric_limits<std::uint32_t>::max());
    // last_ms belongs to the caller's stream alone: after 41, a computed 40 goes out as 41.
    last_ms = std::max(last_ms, static_cast<std::uint32_t>(ms));
    return last_ms;
}

MediaTag FlvTagBuilder::video_tag(bool key, std::uint8_t packet_type, std::uint32_t ms, qint64 capture_us,
                                  QByteArrayView body) {
    MediaTag tag;
    tag.flv.type = rtmp::message_type::VIDEO;
    tag.flv.timestamp_ms = ms;
    // The 5 bytes are the frame type and codec, the packet type and the 24-bit composition time.
    tag.flv.data.reserve(5 + body.size());
    put_u8(tag.flv.data, key ? VIDEO_KEY_AVC : VIDEO_INTER_AVC);
    put_u8(tag.flv.data, packet_type);
    put_u24be(tag.flv.data, 0); // composition time: no B-frames
    tag.flv.data.append(body);
    tag.key_frame = key;
    tag.sequence_header = packet_type == AVC_SEQUENCE_HEADER;
    tag.capture_time_us = capture_us;
    return tag;
}

MediaTag FlvTagBuilder::audio_tag(std::uint8_t packet_type, std::uint32_t ms, qint64 capture_us,
                                  QByteArrayView body) {
    MediaTag tag;
    tag.flv.type = rtmp::message_type::AUDIO;
    tag.flv.timestamp_ms = ms;
    tag.flv.data.reserve(2 + body.size());
    put_u8(tag.flv.data, AUDIO_AAC);
    put_u8(tag.flv.data, packet_type);
    tag.flv.data.append(body);
    tag.sequence_header = packet_type == AAC_SEQUENCE_HEADER;
    tag.capture_time_us = capture_us;
    return tag;
}

void FlvTagBuilder::add_video(const EncodedPacket& packet, std::vector<MediaTag>& out) {
    // Comes before the due check below, so that a key frame bringing new parameter sets also
    // carries their header out.
    if (_video_config_from_frames && packet.key_frame) {
        const QByteArray record = AvcFormat::decoder_configuration_record(packet.data);
        if (!record.isEmpty() && record != _video_record) {
            _video_record = record;
            _video_header_due = true;
        }
    }
    // Before its configuration is out, only a key frame can be decoded.
    if (_video_record.isEmpty() || (_video_header_due && !packet.key_frame))
        return;
    // Converted before the clock is read: a packet that yields no body neither starts the clock
    // nor uses up the due header.
    const QByteArray body = AvcFormat::length_prefixed(packet.data);
    if (body.isEmpty())
        return;
    const std::uint32_t ms = stream_time_ms(packet.pts_us, _last_video_ms);
    if (_video_header_due) {
        out.push_back(video_tag(true, AVC_SEQUENCE_HEADER, ms, packet.pts_us, _video_record));
        _video_header_due = false;
    }
    out.push_back(video_tag(packet.key_frame, AVC_NALU, ms, packet.pts_us, body));
}

void FlvTagBuilder::add_audio(const EncodedPacket& packet, std::vector<MediaTag>& out) {
    if (_audio_config.isEmpty() || packet.data.isEmpty())
        return;
    const std::uint32_t ms = stream_time_ms(packet.pts_us, _last_audio_ms);
    if (_audio_header_due) {
        out.push_back(audio_tag(AAC_SEQUENCE_HEADER, ms, packet.pts_us, _audio_config));
        _audio_header_due = false;
    }
    out.push_back(audio_tag(AAC_RAW, ms, packet.pts_us, packet.data));
}

rtmp::Amf0Value FlvTagBuilder::meta_data(const std::optional<VideoSettings>& video,
                                         const std::optional<AudioSettings>& audio) {
    rtmp::Amf0Value meta = rtmp::Amf0Value::ecma_array();
    if (video) {
        meta.append("width", video->width);
        meta.append("height", video->height);
        meta.append("framerate", video->frames_per_s);
        meta.append("videocodecid", rtmp::MediaHeader::VIDEO_AVC);
        // A limit of 100,000 bytes per second is written as 800.
        meta.append("videodatarate", video->limit_bytes_per_s * 8 / 1000.0); // kbit/s
    }
    if (audio) {
        meta.append("audiocodecid", rtmp::MediaHeader::AUDIO_AAC);
        meta.append("audiosamplerate", audio->sample_rate_hz);
        meta.append("audiosamplesize", 16);
        meta.append("audiodatarate", audio->bits_per_s / 1000.0);
        meta.append("stereo", false);
    }
    return meta;
}

rtmp::FlvTag FlvTagBuilder::meta_data_tag(const rtmp::Amf0Value& meta_data) {
    rtmp::FlvTag tag;
    tag.type = rtmp::message_type::DATA_AMF0;
    tag.timestamp_ms = 0;
    tag.data = rtmp::Amf0Writer::encode_all({rtmp::Amf0Value("onMetaData"), meta_data});
    return tag;
}

} // namespace platform::media
