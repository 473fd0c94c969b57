/*
 * Reads one flat JSON object into a record of a broadcast's texts, flags and addresses.
 * parse_result() runs the base class's version first, then takes the members by name, building
 * each address from two of them with joined() and each flag with is_number(). The two flags lean
 * opposite ways when their member is missing: not playing, but password protected.
 */
#include "BroadcastViewUrlResponse.h"

#include "entitylib/EntityField.h"
#include "entitylib/EntityStrings.h"

namespace entitylib::broadcast {

namespace {

// Only the types are checked, so two empty texts still give "/".
std::optional<QString> joined(const QJsonObject& o, const QString& server, const QString& path) {
    const QJsonValue s = o.value(server);
    const QJsonValue p = o.value(path);
    if (!s.isString() || !p.isString())
        return std::nullopt;
    return s.toString() + QLatin1Char('/') + p.toString();
}

// Compares without conversion: neither the text "1" nor true counts as the number 1.
bool is_number(const QJsonValue& value, double n) {
    return value.isDouble() && value.toDouble() == n;
}

} // namespace

BroadcastViewUrlResponse::BroadcastViewUrlResponse() : OrbelEntity(EntityStrings::ORBEL_BROADCAST_VIEW_URL) {}

std::shared_ptr<OrbelEntity> BroadcastViewUrlResponse::parse_result(const QJsonValue& result) {
    OrbelEntity::parse_result(result);
    const QJsonObject o = result_object(result);
    _description = EntityField::strict_text(o, QStringLiteral("description"));
    _is_playing = is_number(o.value(QStringLiteral("is_play")), 1);
    _login = EntityField::strict_text(o, QStringLiteral("login"));
    _nick = EntityField::strict_text(o, QStringLiteral("nick"));
    _rubric_name = EntityField::strict_text(o, QStringLiteral("rubric"));
    _rubric_link = EntityField::strict_text(o, QStringLiteral("rubric_broadcastlink"));
    _save_error = EntityField::strict_text(o, QStringLiteral("save_error"));
    _title = EntityField::strict_text(o, QStringLiteral("title"));
    const QJsonValue video_id = o.value(QStringLiteral("video_id"));
    // Null and a missing member are both taken out here as -1; any other value is left to
    // strict_int().
    _id = video_id.isNull() || video_id.isUndefined()
              ? -1
              : EntityField::strict_int(o, QStringLiteral("video_id"));
    _chat_path = joined(o, QStringLiteral("_chat_server"), QStringLiteral("_chatURL"));
    _video_path = joined(o, QStringLiteral("_server"), QStringLiteral("_vidURL"));
    _stream_name = EntityField::strict_text(o, QStringLiteral("_streamName"));
    _frame_url = EntityField::strict_text(o, QStringLiteral("_imgURL"));
    // Negated so that doubt means a password: 1, the text "0" and a missing member all give true.
    _has_pass = !is_number(o.value(QStringLiteral("_pass_protected")), 0);
    return shared_from_this();
}

QVariant BroadcastViewUrlResponse::to_variant() {
    return shared_variant<BroadcastViewUrlResponse>();
}

} // namespace entitylib::broadcast
