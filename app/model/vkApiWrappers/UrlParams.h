#pragma once

#include <QHash>
#include <QString>
#include <optional>

namespace app {

// The parameters of one page address, as VK's redirect pages carry them: after
// "#" when there is one (the token flow), else after "?" (the code flow).
//
//   http://host/blank.html?code=C            -> code: "C"
//   http://host/blank.html?x=1#access_token=T&user_id=7
//                                            -> access_token: "T", user_id: "7"
//   http://host/blank.html?code=C#           -> nothing: the fragment rules, and it is empty
//   ...#error                                -> error present, with no value
//   ...#a=1=2                                -> a: "1" (up to a second "=")
//
// Names and values stay as the address has them, escapes included; a later
// piece of the same name wins.
class UrlParams {
public:
    static constexpr qsizetype MAX_ADDRESS = 64 * 1024;
    static constexpr qsizetype MAX_PARAMS = 256;

    // An address that is missing or beyond MAX_ADDRESS cannot be read: the log
    // says so and the record stays empty.
    explicit UrlParams(const std::optional<QString>& address);

    bool has(const QString& name) const { return _members.contains(name); }
    // The value of a parameter; none for a name without "=" or not there at all.
    std::optional<QString> value(const QString& name) const { return _members.value(name); }
    QString text(const QString& name) const { return _members.value(name).value_or(QString()); }
    bool empty() const { return _members.isEmpty(); }
    qsizetype size() const { return _members.size(); }

private:
    QHash<QString, std::optional<QString>> _members;
};

} // namespace app
