#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A private nginx with its RTMP module on a free loopback port. Its
// application "live" takes any publish and records each stream as
// <name>.flv in records(); the recording is whole once the publisher has gone.
class NginxRtmp {
public:
    NginxRtmp() = default;
    ~NginxRtmp();
    NginxRtmp(const NginxRtmp&) = delete;
    NginxRtmp& operator=(const NginxRtmp&) = delete;

    // Fails with the reason in error when nginx or its module is missing or does not start.
    bool start(QString* error);
    void stop();

    quint16 port() const { return _port; }
    QString server() const { return QStringLiteral("rtmp://127.0.0.1:%1").arg(_port); }
    QString records() const { return _records; }
    QString recording(const QString& stream_name) const;

private:
    QTemporaryDir _dir;
    QProcess _nginx;
    quint16 _port = 0;
    QString _records;
};

} // namespace testsupport
