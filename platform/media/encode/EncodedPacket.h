#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace platform::media {

// One encoder output, before it is framed as an FLV tag.
struct EncodedPacket {
    QByteArray data;   // video: an Annex B access unit; audio: one raw AAC frame
    qint64 pts_us = 0; // on the capture clock; audio's first packets precede the first sample (encoder delay)
    bool key_frame = false;
};

} // namespace platform::media
