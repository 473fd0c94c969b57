#pragma once

#include "EncodedPacket.h"
#include "EncoderSettings.h"

#include "platform/rtmp/Amf0Value.h"
#include "platform/rtmp/FlvTags.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::media {

// An FLV audio or video tag as an RTMP message carries it, with what a
// publisher needs to decide about it without parsing it.
struct MediaTag {
    rtmp::FlvTag flv;
    bool key_frame = false;       // video: a key frame; sequence headers count as key
    bool sequence_header = false; // a decoder configuration
    qint64 capture_time_us = 0;   // of the media; of the frame that follows for a sequence header
};

// Frames encoded packets as FLV tag bodies: the AVC sequence header before
// the first video tag and again when the parameter sets change, the AAC
// sequence header before the first audio tag, NAL units behind 4-byte
// lengths, composition time 0.
//
// One clock for both streams: it starts at the capture time of the first
// frame or sample, whichever comes first. A tag's timestamp is its media's
// capture time on that clock, in ms; what would fall before the start is
// stamped 0, and neither stream's timestamps ever go back. (The encoder
// worker starts the clock a priming frame early, so that AAC's first packet,
// which precedes its first sample by the encoder delay, keeps its place.)
class FlvTagBuilder {
public:
    static constexpr std::uint8_t VIDEO_KEY_AVC = 0x17;
    static constexpr std::uint8_t VIDEO_INTER_AVC = 0x27;
    // AAC is always flagged 44 kHz, 16 bits, stereo: decoders take the real
    // rate and channels from the AudioSpecificConfig.
    static constexpr std::uint8_t AUDIO_AAC = 0xaf;
    static constexpr std::uint8_t AVC_SEQUENCE_HEADER = 0, AVC_NALU = 1;
    static constexpr std::uint8_t AAC_SEQUENCE_HEADER = 0, AAC_RAW = 1;

    // Later calls change nothing.
    void start_clock(qint64 capture_time_us);
    bool clock_started() const { return _clock_started; }

    // Annex B parameter sets (extradata). Without them (empty) the first key
    // frame's are taken. Changed ones go out before the next key frame; video
    // that cannot be decoded until then is not framed.
    void set_video_config(QByteArrayView annex_b);
    // A new video encoder: its configuration goes out again, and the next
    // tag is a key frame.
    void reset_video();
    void set_audio_config(QByteArrayView audio_specific_config);
    // A new audio encoder: its configuration goes out again, even an unchanged one.
    void reset_audio();

    // Appends the tags for one packet: none when it cannot be decoded yet.
    void add_video(const EncodedPacket& packet, std::vector<MediaTag>& out);
    void add_audio(const EncodedPacket& packet, std::vector<MediaTag>& out);

    // onMetaData's ECMA array for the streams there are.
    static rtmp::Amf0Value meta_data(const std::optional<VideoSettings>& video,
                                     const std::optional<AudioSettings>& audio);
    // The data tag of a file: "onMetaData" and the array, at 0 ms.
    static rtmp::FlvTag meta_data_tag(const rtmp::Amf0Value& meta_data);

private:
    std::uint32_t stream_time_ms(qint64 pts_us, std::uint32_t& last_ms);
    static MediaTag video_tag(bool key, std::uint8_t packet_type, std::uint32_t ms, qint64 capture_us,
                              QByteArrayView body);
    static MediaTag audio_tag(std::uint8_t packet_type, std::uint32_t ms, qint64 capture_us,
                              QByteArrayView body);

    bool _clock_started = false;
    qint64 _origin_us = 0;

    bool _video_config_from_frames = true;
    QByteArray _video_record;
    bool _video_header_due = true;
    std::uint32_t _last_video_ms = 0;

    QByteArray _audio_config;
    bool _audio_header_due = true;
    std::uint32_t _last_audio_ms = 0;
};

} // namespace platform::media
