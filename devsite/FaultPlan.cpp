/*
 * Keeps faults and stalls in two separate tables keyed by command, so one command may have both
 * waiting. Every order goes in through push and comes out through take, oldest first. Fail, raw
 * and drop faults share one queue, which keeps their order across kinds.
 */
#include "FaultPlan.h"

namespace devsite {

namespace {

template <typename T> void push(QHash<QString, QList<T>>& table, const QString& command, T item) {
    QList<T>& list = table[command];
    // An order beyond the limit is dropped without a word.
    if (list.size() < FaultPlan::MAX_PER_COMMAND)
        list.append(std::move(item));
}

template <typename T> std::optional<T> take(QHash<QString, QList<T>>& table, const QString& command) {
    const auto it = table.find(command);
    if (it == table.end() || it->isEmpty())
        return std::nullopt;
    T item = it->takeFirst();
    // An emptied queue gives up its key.
    if (it->isEmpty())
        table.erase(it);
    return item;
}

} // namespace

void FaultPlan::fail_next(const QString& command, int code, const QString& message) {
    push(_faults, command, Fault{Fault::Kind::Fail, code, message, {}});
}

void FaultPlan::answer_next_raw(const QString& command, const QByteArray& body) {
    push(_faults, command, Fault{Fault::Kind::Raw, 0, {}, body});
}

void FaultPlan::drop_next(const QString& command) {
    push(_faults, command, Fault{Fault::Kind::Drop, 0, {}, {}});
}

void FaultPlan::stall_next(const QString& command, int ms) {
    // Any negative wait is stored as -1; 0 stays 0.
    push(_stalls, command, ms < 0 ? -1 : ms);
}

std::optional<FaultPlan::Fault> FaultPlan::take_fault(const QString& command) {
    return take(_faults, command);
}

std::optional<int> FaultPlan::take_stall(const QString& command) {
    return take(_stalls, command);
}

void FaultPlan::clear() {
    _faults.clear();
    _stalls.clear();
}

} // namespace devsite
