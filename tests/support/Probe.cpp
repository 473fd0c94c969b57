/*
 * Runs ffprobe as a child process and turns its JSON output into plain values. Each query starts
 * its own process and blocks until it ends or a time limit passes, sharing nothing with other
 * queries. The stream and packet queries give an empty result on failure, while the decoding one
 * returns what ffprobe wrote to its error output.
 */
#include "Probe.h"

#include <QJsonDocument>
#include <QProcess>

namespace testsupport {

QJsonObject Probe::stream(const QString& codec_type) const {
    for (const QJsonValue& s : streams)
        if (s.toObject().value(QStringLiteral("codec_type")).toString() == codec_type)
            return s.toObject();
    return {};
}

Probe Probe::of(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                              QStringLiteral("-show_format"), QStringLiteral("-of"),
                                              QStringLiteral("json"), path});
    // The wait also fails when ffprobe could not be started. The caller then gets a Probe with no
    // streams and a duration of 0.
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitStatus() != QProcess::NormalExit || ffprobe.exitCode() != 0)
        return {};
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    Probe p;
    p.streams = root.value(QStringLiteral("streams")).toArray();
    // ffprobe writes the duration as a JSON string, so it is parsed from text; a missing one
    // becomes 0.
    p.duration_s = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return p;
}

QList<Probe::Packet> Probe::packets(const QString& path, const QString& codec_type) {
    QProcess ffprobe;
    // The first letter of the kind is ffprobe's stream specifier: "video" gives "v", "audio" gives
    // "a".
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   codec_type.left(1), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,flags,size"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitStatus() != QProcess::NormalExit || ffprobe.exitCode() != 0)
        return {};
    QList<Packet> out;
    const QJsonArray list =
        QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object().value(QStringLiteral("packets")).toArray();
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        // Times and sizes arrive as strings too, and key packets have flags that start with K. For
        // example "0.040", "K__" and "1234" become 0.04, true and 1234.
        out.append({o.value(QStringLiteral("pts_time")).toString().toDouble(),
                    o.value(QStringLiteral("flags")).toString().startsWith(QLatin1Char('K')),
                    o.value(QStringLiteral("size")).toString().toInt()});
    }
    return out;
}

// Counting frames makes ffprobe decode the whole stream, hence the longer limit of 60 s. The exit
// code is not consulted, so a damaged file can still yield a frame count next to its errors.
Probe::Decoded Probe::decode_video(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name,nb_read_frames"), QStringLiteral("-of"), QStringLiteral("json"),
                   path});
    Decoded out;
    if (!ffprobe.waitForFinished(60000)) {
        out.errors = "ffprobe did not finish";
        return out;
    }
    out.errors = ffprobe.readAllStandardError();
    const QJsonArray streams =
        QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object().value(QStringLiteral("streams")).toArray();
    // With no video stream the codec stays empty and the count 0.
    if (!streams.isEmpty()) {
        const QJsonObject video = streams.first().toObject();
        out.codec = video.value(QStringLiteral("codec_name")).toString();
        out.frames = video.value(QStringLiteral("nb_read_frames")).toString().toInt();
    }
    return out;
}

} // namespace testsupport
