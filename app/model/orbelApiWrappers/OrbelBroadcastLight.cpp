/*
 * Picks one broadcast object out of a reply and copies its members into fields that are only read
 * afterwards. The constructor does all the work: source_of() finds the object, then each field is
 * read from it by type. Both reply shapes, a single object and a list, end in the same record.
 */
#include "OrbelBroadcastLight.h"

#include "platform/Json.h"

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
    // Only the first entry is considered: if it is not an object the result is none, even when
    // later entries are.
    if (list.isArray() && !list.toArray().isEmpty() && list.toArray().first().isObject())
        return list.toArray().first().toObject();
    return std::nullopt;
}

// Accepts the number 0 and the text "0". A missing member, null or false is not zero.
bool is_zero(const QJsonValue& value) {
    return (value.isDouble() && value.toDouble() == 0) || (value.isString() && value.toString() == QLatin1String("0"));
}
} // namespace

OrbelBroadcastLight::OrbelBroadcastLight(const std::optional<QJsonObject>& result) {
    const std::optional<QJsonObject> source = source_of(result);
    // The fields keep their initial values from the class, which is how a caller sees id -1.
    if (!source)
        return;
    const QJsonObject& b = *source;
    _url = platform::Json::text(b, QStringLiteral("url"));
    const QJsonValue rubric = b.value(QStringLiteral("rubric"));
    if (rubric.isObject()) {
        // Without a rubric object the broadcast has no rubric rather than a made-up one.
        auto record = std::make_shared<entitylib::broadcast::OrbelBroadcastRubric>();
        // Filled before it is stored, since _rubric points to a const record.
        record->construct(rubric);
        _rubric = record;
    }
    // The flag is inverted: 0 means visible, 1 means hidden, and a missing member also gives
    // false.
    _visible = is_zero(b.value(QStringLiteral("visible")));
    // The user's data is read from the broadcast object itself, not from a nested one.
    _user = OrbelUser(b);
    _use_password = platform::Json::boolean(b, QStringLiteral("hasPassword"));
    _length_seconds = platform::Json::integer(b, QStringLiteral("lengthSeconds"));
    _description = platform::Json::text(b, QStringLiteral("description"));
    _title = platform::Json::text(b, QStringLiteral("title"));
    _view_count = platform::Json::integer(b, QStringLiteral("viewCount"));
    _id = platform::Json::integer(b, QStringLiteral("id"));
    _ticket = platform::Json::text(b, QStringLiteral("viewTicket"));
    const QJsonValue frame = b.value(QStringLiteral("frameActive"));
    if (frame.isObject())
        _frame = platform::Json::text(frame.toObject(), QStringLiteral("url"));
    _state = platform::Json::integer(b, QStringLiteral("state"));
    _play_status = platform::Json::integer(b, QStringLiteral("playStatus"));
}

} // namespace app
