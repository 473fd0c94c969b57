#include "OrbelBroadcastLight.h"

#include "JsonField.h"

#include "entitylib/broadcast/OrbelBroadcastRubric.h"

#include <QJsonArray>

namespace app {

namespace {
std::optional<QJsonObject> source_of(const std::optional<QJsonObject>& result) {
    if (!result)
        return std::nullopt;
    const QJsonValue single = result->value(QStringLiteral("broadcast"));
    if (single.isObject())
        return single.toObject();
    const QJsonValue list = result->value(QStringLiteral("broadcasts"));
    if (list.isArray() && !list.toArray().isEmpty() && list.toArray().first().isObject())
        return list.toArray().first().toObject();
    return std::nullopt;
}

bool is_zero(const QJsonValue& value) {
    return (value.isDouble() && value.toDouble() == 0) || (value.isString() && value.toString() == QLatin1String("0"));
}
} // namespace

OrbelBroadcastLight::OrbelBroadcastLight(const std::optional<QJsonObject>& result) {
    const std::optional<QJsonObject> source = source_of(result);
    if (!source)
        return;
    const QJsonObject& b = *source;
    _url = JsonField::text(b, QStringLiteral("url"));
    const QJsonValue rubric = b.value(QStringLiteral("rubric"));
    if (rubric.isObject()) {
        // Without a rubric object the broadcast has no rubric rather than a made-up one.
        auto record = std::make_shared<entitylib::broadcast::OrbelBroadcastRubric>();
        record->construct(rubric);
        _rubric = record;
    }
    _visible = is_zero(b.value(QStringLiteral("visible")));
    _user = OrbelUser(b);
    _use_password = JsonField::boolean(b, QStringLiteral("hasPassword"));
    _length_seconds = JsonField::integer(b, QStringLiteral("lengthSeconds"));
    _description = JsonField::text(b, QStringLiteral("description"));
    _title = JsonField::text(b, QStringLiteral("title"));
    _view_count = JsonField::integer(b, QStringLiteral("viewCount"));
    _id = JsonField::integer(b, QStringLiteral("id"));
    _ticket = JsonField::text(b, QStringLiteral("viewTicket"));
    const QJsonValue frame = b.value(QStringLiteral("frameActive"));
    if (frame.isObject())
        _frame = JsonField::text(frame.toObject(), QStringLiteral("url"));
    _state = JsonField::integer(b, QStringLiteral("state"));
    _play_status = JsonField::integer(b, QStringLiteral("playStatus"));
}

} // namespace app
