#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// ffmpeg's own RTMP listener on a free loopback port: it takes one publish to
// live/<name> and copies the stream into an FLV, whole once the publisher has
// gone and ffmpeg has ended. A server of another make than nginx: it answers
// some commands with their name alone and knows no shared objects.
class FfmpegRtmp {
public:
    FfmpegRtmp() = default;
    ~FfmpegRtmp();
    FfmpegRtmp(const FfmpegRtmp&) = delete;
    FfmpegRtmp& operator=(const FfmpegRtmp&) = delete;

    // Fails with the reason in error when ffmpeg is missing or does not listen.
    bool start(const QString& stream_name, QString* error);
    // ffmpeg ends on its own once the publisher has gone.
    bool running() const { return _ffmpeg.state() != QProcess::NotRunning; }
    int exit_code() const { return _ffmpeg.exitCode(); }
    // What ffmpeg said since the last call.
    QString take_log() { return QString::fromUtf8(_ffmpeg.readAll()); }

    QString server() const { return QStringLiteral("rtmp://127.0.0.1:%1").arg(_port); }
    QString recording() const { return _dir.filePath(QStringLiteral("record.flv")); }

private:
    QTemporaryDir _dir;
    QProcess _ffmpeg;
    quint16 _port = 0;
};

} // namespace testsupport
