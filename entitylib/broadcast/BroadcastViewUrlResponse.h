#pragma once

#include "entitylib/OrbelEntity.h"

#include <QMetaType>
#include <QString>
#include <memory>
#include <optional>

namespace entitylib::broadcast {

// The broadcast address endpoint's reply, a bare object without an envelope.
class BroadcastViewUrlResponse : public OrbelEntity {
public:
    BroadcastViewUrlResponse();

    std::shared_ptr<OrbelEntity> parse_result(const QJsonValue& result) override;
    QVariant to_variant() override;

    const QString& description() const { return _description; }
    bool is_playing() const { return _is_playing; }
    const QString& login() const { return _login; }
    const QString& nick() const { return _nick; }
    const QString& rubric_name() const { return _rubric_name; }
    const QString& rubric_link() const { return _rubric_link; }
    const QString& save_error() const { return _save_error; }
    const QString& title() const { return _title; }
    // -1 when the reply names no video.
    int id() const { return _id; }
    // server + "/" + path when the reply has both as texts, else none.
    const std::optional<QString>& chat_path() const { return _chat_path; }
    const std::optional<QString>& video_path() const { return _video_path; }
    const QString& stream_name() const { return _stream_name; }
    const QString& frame_url() const { return _frame_url; }
    // Only an explicit 0 says the broadcast has no password.
    bool has_pass() const { return _has_pass; }

private:
    QString _description;
    bool _is_playing = false;
    QString _login;
    QString _nick;
    QString _rubric_name;
    QString _rubric_link;
    QString _save_error;
    QString _title;
    int _id = -1;
    std::optional<QString> _chat_path;
    std::optional<QString> _video_path;
    QString _stream_name;
    QString _frame_url;
    bool _has_pass = true;
};

using BroadcastViewUrlResponsePtr = std::shared_ptr<BroadcastViewUrlResponse>;

} // namespace entitylib::broadcast

Q_DECLARE_METATYPE(entitylib::broadcast::BroadcastViewUrlResponsePtr)
