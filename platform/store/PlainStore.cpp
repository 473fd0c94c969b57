/*
 * Keeps a JSON object in memory as the working copy of one file. The constructor loads it and read
 * answers from memory alone. write and remove change a copy, save that and only then adopt it, so
 * a failed save leaves memory as it was.
 */
#include "PlainStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {
constexpr qint64 MAX_STORE_BYTES = 256 * 1024;
}

PlainStore::PlainStore(const QString& name) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    _path = QDir(folder).filePath(name + QStringLiteral(".json"));
    QFile file(_path);
    // A file that is missing or larger than 262144 bytes (256 * 1024) leaves the store empty.
    if (file.open(QIODevice::ReadOnly) && file.size() <= MAX_STORE_BYTES) {
        // A damaged file reads as empty: nothing in it can be trusted.
        const QJsonDocument doc = QJsonDocument::fromJson(file.read(MAX_STORE_BYTES));
        if (doc.isObject())
            _data = doc.object();
    }
}

std::optional<QJsonValue> PlainStore::read(const QString& key) const {
    const auto it = _data.constFind(key);
    // Only an absent key gives nullopt; a stored JSON null comes back as a value.
    if (it == _data.constEnd())
        return std::nullopt;
    return *it;
}

bool PlainStore::write(const QString& key, const QJsonValue& value, QString* error) {
    QJsonObject next = _data;
    next.insert(key, value);
    if (!save(next, error))
        return false;
    _data = next;
    return true;
}

bool PlainStore::remove(const QString& key, QString* error) {
    if (!_data.contains(key))
        return true;
    QJsonObject next = _data;
    next.remove(key);
    if (!save(next, error))
        return false;
    _data = next;
    return true;
}

bool PlainStore::save(const QJsonObject& data, QString* error) const {
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write, and commit() then fails
    // and leaves the old file in place.
    file.write(QJsonDocument(data).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace platform
