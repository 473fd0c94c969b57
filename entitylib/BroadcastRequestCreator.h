#pragma once

#include "OrbelCachedRequest.h"
#include "OrbelRequest.h"
#include "broadcast/BroadcastViewUrlRequest.h"

#include <QList>
#include <QString>
#include <optional>

namespace entitylib {

// The broadcast and rubric requests, each built with api::REQUEST_TIMEOUT and
// already running. Success values: broadcast::OrbelBroadcastListPtr,
// broadcast::OrbelBroadcastRubricListPtr for rubrics,
// broadcast::BroadcastViewUrlResponsePtr for content_and_adv; error values:
// OrbelErrorPtr.
class BroadcastRequestCreator {
public:
    static constexpr int NO_RUBRIC = -1;

    OrbelRequestPtr get_detailes(const QList<int>& broadcast_ids) const;
    // The public listing by GET; rubricId is sent only for a rubric id above -1.
    OrbelCachedRequestPtr list(int from, int max_count, int rubric_id = NO_RUBRIC,
                               const QString& gender = QStringLiteral("allauthors")) const;
    OrbelRequestPtr list_by_user(const QString& login, int from = 0, int max_count = 1) const;
    OrbelRequestPtr rubrics() const;
    broadcast::BroadcastViewUrlRequestPtr
    content_and_adv(const QString& ticket, const QString& sid,
                    const std::optional<QString>& webcam_name = std::nullopt) const;
};

} // namespace entitylib
