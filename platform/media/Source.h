#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace platform::media {

// A capture device that runs only while it is used: the first user to
// acquire it starts the capture, and the last one to release it (or to be
// destroyed) stops it. A preview and a stream can so share one camera, and a
// device nobody uses stays off. Event thread only.
class Source : public QObject {
    Q_OBJECT
public:
    ~Source() override;

    virtual QString name() const = 0;

    // Set-like: acquiring twice with the same user counts once.
    void acquire(QObject* user);
    void release(QObject* user);
    bool active() const { return !_users.isEmpty(); }

protected:
    explicit Source(QObject* parent = nullptr) : QObject(parent) {}

    // Called when the first user arrives and after the last one left.
    virtual void start_capture() = 0;
    virtual void stop_capture() = 0;

private:
    QHash<QObject*, QMetaObject::Connection> _users;
};

} // namespace platform::media
