#pragma once

// H.264 byte formats. Encoders write Annex B: each NAL unit behind a start
// code, 00 00 01 or 00 00 00 01. FLV carries each unit behind its 4-byte
// big-endian length instead, and the parameter sets once, in the decoder
// configuration record of the AVC sequence header:
//
//   01 | profile | constraints | level | ff (4-byte lengths) | e0+n SPS
//      | { len16 SPS }... | n PPS | { len16 PPS }...

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

namespace platform::media {

class AvcFormat {
public:
    static constexpr int NAL_SPS = 7;
    static constexpr int NAL_PPS = 8;

    // The units of Annex B bytes, without start codes or the zero bytes that
    // may pad before one. Bytes before the first start code are not a unit.
    // The views point into annex_b.
    static std::vector<QByteArrayView> nal_units(QByteArrayView annex_b);
    // The same units, each behind its length; empty when there is none.
    static QByteArray length_prefixed(QByteArrayView annex_b);
    // The record for the SPS and PPS among the units (extradata or a key
    // frame); empty without an SPS of at least 4 bytes and a PPS.
    static QByteArray decoder_configuration_record(QByteArrayView annex_b);
    static int nal_type(QByteArrayView unit) { return unit.isEmpty() ? 0 : unit[0] & 0x1f; }
};

} // namespace platform::media
