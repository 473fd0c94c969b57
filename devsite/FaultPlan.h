#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace devsite {

// The faults a test has ordered, per command, each for one call, in the order ordered.
class FaultPlan {
public:
    static constexpr qsizetype MAX_PER_COMMAND = 1000;

    struct Fault {
        enum class Kind { Fail, Raw, Drop };
        Kind kind = Kind::Fail;
        int code = 0;
        QString message;
        QByteArray body;
    };

    void fail_next(const QString& command, int code, const QString& message);
    void answer_next_raw(const QString& command, const QByteArray& body);
    void drop_next(const QString& command); // break the reply off
    void stall_next(const QString& command, int ms);

    std::optional<Fault> take_fault(const QString& command);
    std::optional<int> take_stall(const QString& command);
    void clear();

private:
    QHash<QString, QList<Fault>> _faults;
    QHash<QString, QList<int>> _stalls;
};

} // namespace devsite
