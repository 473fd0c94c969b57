#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace testsupport {

// ffprobe's view of a media file: the streams (codec, profile, size, rate of
// each) and the container's duration in seconds; empty when it cannot read it.
struct Probe {
    QJsonArray streams;
    double duration_s = 0;

    struct Packet {
        double pts_s = 0;
        bool key = false;
        int size = 0;
    };
    // The packets of the file's first stream of a kind, in file order.
    static QList<Packet> packets(const QString& path, const QString& codec_type);

    // The first video stream as a decoder sees it: its codec, the frames it
    // decoded, and what it complained of.
    struct Decoded {
        QString codec;
        int frames = 0;
        QByteArray errors;
    };
    static Decoded decode_video(const QString& path);

    // The first stream of a kind ("video" or "audio"); empty when there is none.
    QJsonObject stream(const QString& codec_type) const;
    static Probe of(const QString& path);
};

} // namespace testsupport
