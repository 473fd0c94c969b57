#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace platform {

// A persistent key-value store: one JSON file named after the store in the
// application's data folder, written whole and atomically on every write.
// Never holds secrets; those go to CredentialStore.
class PlainStore {
public:
    explicit PlainStore(const QString& name);

    std::optional<QJsonValue> read(const QString& key) const;
    // Stores the value and writes the file at once; false (with the reason)
    // when the file cannot be written, in which case the value is not kept.
    bool write(const QString& key, const QJsonValue& value, QString* error = nullptr);
    bool remove(const QString& key, QString* error = nullptr);

    QString path() const { return _path; }

private:
    bool save(const QJsonObject& data, QString* error) const;

    QString _path;
    QJsonObject _data;
};

} // namespace platform
