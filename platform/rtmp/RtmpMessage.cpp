/*
 * Builds whole messages for the audio and video chunk streams, and takes an aggregate apart into
 * the messages packed in it.
 */
#include "RtmpMessage.h"

#include "FlvTags.h"

namespace platform::rtmp {

RtmpMessage RtmpMessage::audio(std::uint32_t stream_id, std::uint32_t timestamp_ms, QByteArray payload) {
    return RtmpMessage{message_type::AUDIO, timestamp_ms, stream_id, chunk_stream::AUDIO, std::move(payload)};
}

RtmpMessage RtmpMessage::video(std::uint32_t stream_id, std::uint32_t timestamp_ms, QByteArray payload) {
    return RtmpMessage{message_type::VIDEO, timestamp_ms, stream_id, chunk_stream::VIDEO, std::move(payload)};
}

std::vector<RtmpMessage> RtmpMessage::split_aggregate(const RtmpMessage& aggregate, bool* ok) {
    std::vector<RtmpMessage> out;
    // The body is FLV tags with their back pointers, without a file header.
    FlvReader reader(aggregate.payload, FlvReader::Framing::TAGS_ONLY);
    FlvTag tag;
    bool first = true;
    std::uint32_t base = 0;
    while (reader.next(tag)) {
        if (first) {
            base = tag.timestamp_ms;
            first = false;
        }
        // The first tag's time serves only as the base: an aggregate at 5000 with tags at 100 and
        // 140 yields messages at 5000 and 5040. The sums are unsigned and wrap at 32 bits.
        out.push_back(RtmpMessage{tag.type, aggregate.timestamp_ms + (tag.timestamp_ms - base),
                                  aggregate.stream_id, aggregate.chunk_stream_id, std::move(tag.data)});
    }
    // A failure late in the body also discards the tags already read, so the caller gets the whole
    // aggregate or nothing.
    if (reader.failed())
        out.clear();
    if (ok)
        *ok = !reader.failed();
    return out;
}

} // namespace platform::rtmp
