/*
 * Runs ffmpeg as a listener for one publish and reports success only when its port is open, so
 * that a publisher can connect straight away. The port picked in start() goes both into the
 * address given to ffmpeg and into the search of the kernel's table. A failure comes back as text
 * through error, with ffmpeg's log when the port did not open.
 */
#include "FfmpegRtmp.h"

#include "ServerStart.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace testsupport {

namespace {

// Whether something listens on 127.0.0.1:port, read from the kernel's table:
// a trial connection would be the one publish that ffmpeg takes.
bool listening(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        QByteArrayLiteral("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // State 0A marks a listening socket.
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

} // namespace

FfmpegRtmp::~FfmpegRtmp() {
    if (_ffmpeg.state() != QProcess::NotRunning) {
        // The process has to be gone before _dir, destroyed after _ffmpeg, removes the folder it
        // writes to.
        _ffmpeg.kill();
        _ffmpeg.waitForFinished(5000);
    }
}

bool FfmpegRtmp::start(const QString& stream_name, QString* error) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return fail(error, QStringLiteral("ffmpeg is not installed (tools/install-deps)"));
    if (!_dir.isValid())
        return fail(error, QStringLiteral("no temporary folder"));
    _port = free_port();
    _ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    _ffmpeg.start(ffmpeg,
                  {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("verbose"),
                   QStringLiteral("-listen"), QStringLiteral("1"), QStringLiteral("-i"),
                   server() + QStringLiteral("/live/") + stream_name, QStringLiteral("-c"),
                   QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("flv"), recording()});
    if (!_ffmpeg.waitForStarted())
        return fail(error, QStringLiteral("ffmpeg did not start"));
    // 200 tries 25 ms apart give ffmpeg about 5 s; if it ends sooner, the wait stops at once.
    for (int i = 0; i < 200; ++i) {
        if (listening(_port))
            return true;
        if (_ffmpeg.state() == QProcess::NotRunning)
            break;
        QThread::msleep(25); // ffmpeg binds its port in its own time
    }
    return fail(error, QStringLiteral("ffmpeg does not listen on %1: %2").arg(_port).arg(take_log()));
}

} // namespace testsupport
