/*
 * Runs a private nginx for a test, from configuration to shutdown. start() looks for the binary
 * and the RTMP module, lays out a prefix folder inside the temporary directory, writes a
 * configuration with a freshly picked port, launches the process and returns true once that port
 * accepts a connection. stop() and recording() rely on the process and the records folder that
 * start() set up.
 */
#include "NginxRtmp.h"

#include "ServerStart.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <csignal>

namespace testsupport {

namespace {

// Tries two fixed paths first, then the file list of the installed package. Without dpkg or the
// package the output holds no matching line, so the result is an empty string, which start()
// reports as not installed.
QString find_module() {
    for (const QString& path : {QStringLiteral("/usr/lib/nginx/modules/ngx_rtmp_module.so"),
                                QStringLiteral("/usr/lib/x86_64-linux-gnu/nginx/modules/ngx_rtmp_module.so")})
        if (QFile::exists(path))
            return path;
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-L"), QStringLiteral("libnginx-mod-rtmp")});
    dpkg.waitForFinished();
    for (const QString& line : QString::fromUtf8(dpkg.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.endsWith(QLatin1String("ngx_rtmp_module.so")))
            return line.trimmed();
    return QString();
}

} // namespace

// Stopping here, before the members are destroyed, has nginx shut down while its temporary folder
// still exists.
NginxRtmp::~NginxRtmp() {
    stop();
}

bool NginxRtmp::start(QString* error) {
    // Given explicit folders, findExecutable searches those and not PATH, which often lacks
    // /usr/sbin for ordinary users.
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"});
    if (nginx.isEmpty())
        return fail(error, QStringLiteral("nginx is not installed (tools/install-deps)"));
    const QString module = find_module();
    if (module.isEmpty())
        return fail(error, QStringLiteral("libnginx-mod-rtmp is not installed (tools/install-deps)"));
    if (!_dir.isValid())
        return fail(error, QStringLiteral("no temporary folder"));
    // nginx's worker runs as nobody: it must reach the folder and write records.
    QFile::setPermissions(_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther);
    QDir root(_dir.path());
    if (!root.mkpath(QStringLiteral("conf")) || !root.mkpath(QStringLiteral("logs")) ||
        !root.mkpath(QStringLiteral("records")))
        return fail(error, QStringLiteral("cannot make nginx's folders"));
    _records = root.filePath(QStringLiteral("records"));
    // One hex digit per class of user, so 7 throughout lets nobody create files here.
    QFile::setPermissions(_records, QFileDevice::Permissions(0x7777));
    _port = free_port();
    QFile conf(root.filePath(QStringLiteral("conf/nginx.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("cannot write nginx.conf"));
    // "daemon off" keeps nginx as the direct child, so that _nginx's state and process id stay
    // those of the master. Relative paths resolve against the -p prefix.
    conf.write(QStringLiteral("load_module %1;\n"
                              "daemon off;\n"
                              "worker_processes 1;\n"
                              "pid logs/nginx.pid;\n"
                              "error_log logs/error.log info;\n"
                              "events { worker_connections 64; }\n"
                              "rtmp { server { listen 127.0.0.1:%2; chunk_size 4096;\n"
                              "  application live { live on; record all; record_path %3; record_unique off; }\n"
                              "} }\n")
                   .arg(module)
                   .arg(_port)
                   .arg(_records)
                   .toUtf8());
    conf.close();
    _nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _nginx.start(nginx, {QStringLiteral("-c"), QStringLiteral("conf/nginx.conf"), QStringLiteral("-p"),
                         _dir.path() + QLatin1Char('/'), QStringLiteral("-e"), QStringLiteral("logs/error.log")});
    if (!_nginx.waitForStarted())
        return fail(error, QStringLiteral("nginx did not start"));
    // A refused connection returns quickly, so 100 tries 50 ms apart give nginx about 5 s.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, _port);
        if (s.waitForConnected(200))
            return true;
        if (_nginx.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);  // nginx binds its port in its own time
    }
    return fail(error, QStringLiteral("nginx does not listen on %1").arg(_port));
}

void NginxRtmp::stop() {
    // Without a process the id is 0, and kill(0, SIGQUIT) would signal the test's own process
    // group.
    if (_nginx.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(_nginx.processId()), SIGQUIT);
    // SIGQUIT asks for a graceful shutdown; after 10 s the process is killed.
    if (!_nginx.waitForFinished(10000))
        _nginx.kill();
}

// Only builds the path, without checking that the file exists: "cam" gives cam.flv in the records
// folder.
QString NginxRtmp::recording(const QString& stream_name) const {
    return QDir(_records).filePath(stream_name + QStringLiteral(".flv"));
}

} // namespace testsupport
