#include "AvcFormat.h"

#include "platform/rtmp/Bytes.h"

namespace platform::media {

using namespace rtmp::bytes;

namespace {

// Where the next 00 00 01 begins at or after from; size when there is none.
qsizetype find_start_code(QByteArrayView b, qsizetype from) {
    for (qsizetype i = from; i + 2 < b.size(); ++i) {
        if (static_cast<std::uint8_t>(b[i + 2]) > 1) {
            i += 2; // no start code can begin at i, i + 1 or i + 2
            continue;
        }
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            return i;
    }
    return b.size();
}

} // namespace

std::vector<QByteArrayView> AvcFormat::nal_units(QByteArrayView b) {
    std::vector<QByteArrayView> units;
    qsizetype code = find_start_code(b, 0);
    while (code < b.size()) {
        const qsizetype begin = code + 3;
        code = find_start_code(b, begin);
        qsizetype end = code;
        // A unit never ends in a zero byte: those are a 4-byte start code's
        // first byte or trailing padding.
        while (end > begin && b[end - 1] == 0)
            --end;
        if (end > begin)
            units.push_back(b.sliced(begin, end - begin));
    }
    return units;
}

QByteArray AvcFormat::length_prefixed(QByteArrayView annex_b) {
    QByteArray out;
    out.reserve(annex_b.size() + 16);
    for (QByteArrayView unit : nal_units(annex_b)) {
        put_u32be(out, static_cast<std::uint32_t>(unit.size()));
        out.append(unit);
    }
    return out;
}

QByteArray AvcFormat::decoder_configuration_record(QByteArrayView annex_b) {
    std::vector<QByteArrayView> sps, pps;
    for (QByteArrayView unit : nal_units(annex_b)) {
        // Lengths are 16 bits in the record; counts 5 bits (SPS) and 8 (PPS).
        if (unit.size() > 0xffff)
            continue;
        if (nal_type(unit) == NAL_SPS && unit.size() >= 4 && sps.size() < 31)
            sps.push_back(unit);
        else if (nal_type(unit) == NAL_PPS && pps.size() < 255)
            pps.push_back(unit);
    }
    if (sps.empty() || pps.empty())
        return QByteArray();
    QByteArray out;
    put_u8(out, 1);
    out.append(sps[0].sliced(1, 3)); // profile, constraint flags, level
    put_u8(out, 0xff);
    put_u8(out, 0xe0 | static_cast<std::uint32_t>(sps.size()));
    for (QByteArrayView s : sps) {
        put_u16be(out, static_cast<std::uint32_t>(s.size()));
        out.append(s);
    }
    put_u8(out, static_cast<std::uint32_t>(pps.size()));
    for (QByteArrayView p : pps) {
        put_u16be(out, static_cast<std::uint32_t>(p.size()));
        out.append(p);
    }
    return out;
}

} // namespace platform::media
