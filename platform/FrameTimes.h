#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <mutex>

class QQuickWindow;

namespace platform {

// Writes when each frame of a window was drawn, how long its drawing took and
// how much CPU time the whole frame (synchronizing, drawing and handing the
// picture over) cost its thread, one line per frame ("end_ms cost_ms cpu_ms",
// the first on the monotonic clock), so that a benchmark can read them while
// the application runs. Lines reach the file at most a second late: writing
// each frame's line at once would itself cost the frames measured.
class FrameTimes : public QObject {
    Q_OBJECT
public:
    FrameTimes(QQuickWindow* window, const QString& path);
    ~FrameTimes() override;

private:
    void write_out();

    std::mutex _mutex; // the render thread, where there is one, writes
    QFile _file;
    QByteArray _pending;
    qint64 _written_ns = 0;
    qint64 _started_ns = 0;
    qint64 _ended_ns = 0;
    qint64 _cpu_started_ns = 0;
};

} // namespace platform
