#pragma once

#include <QString>

extern "C" {
#include <libavutil/error.h>
}

namespace platform::media {

// FFmpeg's text for an AVERROR code, after what we were doing.
inline QString av_error_text(const char* doing, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, code);
    return QStringLiteral("%1: %2").arg(QLatin1String(doing), QString::fromLocal8Bit(text));
}

} // namespace platform::media
