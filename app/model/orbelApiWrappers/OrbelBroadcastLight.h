#pragma once

#include "OrbelUser.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

namespace entitylib::broadcast {
class OrbelBroadcastRubric;
}

namespace app {

// One broadcast of a broadcast reply: the result's "broadcast" object, else
// the first of its "broadcasts". Without one, id is -1 and the rest is empty.
class OrbelBroadcastLight {
public:
    using Rubric = std::shared_ptr<const entitylib::broadcast::OrbelBroadcastRubric>;

    explicit OrbelBroadcastLight(const std::optional<QJsonObject>& result);

    const std::optional<QString>& url() const { return _url; }
    // None when the broadcast object carries no usable rubric.
    const Rubric& rubric() const { return _rubric; }
    bool visible() const { return _visible; }
    const OrbelUser& user() const { return _user; }
    bool use_password() const { return _use_password; }
    int length_seconds() const { return _length_seconds; }
    const std::optional<QString>& description() const { return _description; }
    const std::optional<QString>& title() const { return _title; }
    int view_count() const { return _view_count; }
    int id() const { return _id; }
    const std::optional<QString>& ticket() const { return _ticket; }
    const std::optional<QString>& frame() const { return _frame; }
    int state() const { return _state; }
    int play_status() const { return _play_status; }

private:
    std::optional<QString> _url;
    Rubric _rubric;
    bool _visible = false;
    OrbelUser _user{std::nullopt};
    bool _use_password = false;
    int _length_seconds = 0;
    std::optional<QString> _description;
    std::optional<QString> _title;
    int _view_count = 0;
    int _id = -1;
    std::optional<QString> _ticket;
    std::optional<QString> _frame;
    int _state = 0;
    int _play_status = 0;
};

} // namespace app
