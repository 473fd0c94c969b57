#pragma once

#include <QMap>
#include <QString>

namespace app {

// An address under construction: a base and named parameters, read back with
// to_string() as base?name=value&name=value. Values go in as they are; a
// caller that needs a value encoded encodes it first (encode_uri_component).
class vkRequest {
public:
    using Params = QMap<QString, QString>;

    explicit vkRequest(const QString& base, const Params& params = {});

    const QString& base() const { return _base; }
    const Params& params() const { return _params; }
    void set(const QString& name, const QString& value) { _params.insert(name, value); }

    QString to_string() const;

    // Every character but A-Z a-z 0-9 - _ . ! ~ * ' ( ) as the percent escapes of its UTF-8 bytes.
    static QString encode_uri_component(const QString& text);
    // The address of a base and parameters, shared with FbRequest.
    static QString join(const QString& base, const Params& params);

private:
    QString _base;
    Params _params;
};

} // namespace app
