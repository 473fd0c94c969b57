#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <mutex>

class QQuickWindow;

namespace platform {

// Writes when each frame of a window was drawn and how long its drawing took,
// one line per frame as it ends ("end_ms cost_ms", on the monotonic clock),
// so that a benchmark can read them while the application runs.
class FrameTimes : public QObject {
    Q_OBJECT
public:
    FrameTimes(QQuickWindow* window, const QString& path);

private:
    std::mutex _mutex; // the render thread, where there is one, writes
    QFile _file;
    qint64 _started_ns = 0;
};

} // namespace platform
