#pragma once

#include <QString>
#include <cstdint>

namespace platform::rtmp {

// rtmp://host[:port]/app[/instance][?query]. As the protocol has it, the
// connect command's "app" is the whole path after the host (instance and query
// included); application() and instance() split it for a server.
struct RtmpUrl {
    static constexpr std::uint16_t DEFAULT_PORT = 1935;

    QString host;
    std::uint16_t port = DEFAULT_PORT;
    QString app;
    QString tc_url; // the address as given, for the connect command

    QString application() const;
    QString instance() const;

    // False, with the reason in *error, for anything but an rtmp address with a
    // host and an application.
    static bool parse(const QString& text, RtmpUrl& out, QString* error = nullptr);
};

} // namespace platform::rtmp
