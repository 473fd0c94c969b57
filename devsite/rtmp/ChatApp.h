#pragma once

#include "ChatReadmissions.h"
#include "RtmpDirectory.h"

#include "platform/rtmp/Amf0Value.h"
#include "platform/rtmp/CommandMessage.h"

#include <QString>
#include <functional>
#include <map>

namespace devsite {

class RtmpPeer;

// The chat application, one room per broadcast ("chat/<broadcast id>"). A
// connect carries the session id: a session the API issued and logged in is
// admitted, anything else gets the chat's error status and is closed; a
// reconnect without it is admitted as ChatReadmissions allows. "sendMess"
// (session id, text) goes to everyone in the room as a call of drawMessage,
// but only when the session id is the one the connection was admitted with.
class ChatApp {
public:
    static inline const QString ERROR_CODE = QStringLiteral("Corvex.Chat.Error");
    static inline const QString LOGIN_MESSAGE =
        QStringLiteral("<b>Ошибка:</b> войдите на сайт, чтобы писать в чат");
    static constexpr qsizetype MAX_TEXT_CHARS = 1000;
    static constexpr std::size_t MAX_ROOM_MEMBERS = 64;

    using Log = std::function<void(const QString& line)>;
    using PeerLookup = std::function<RtmpPeer*(quint64 id)>;

    ChatApp(const RtmpDirectory& directory, PeerLookup peers, Log log);

    void connect(RtmpPeer& peer, const QString& instance, const platform::rtmp::CommandMessage& command);
    void command(RtmpPeer& peer, const platform::rtmp::CommandMessage& command);
    void closed(RtmpPeer& peer);

    // A line of a viewer, as if sent from the room. False for no such room or an unusable text.
    // With markup the text is the line's markup itself (smileys, links), as the site makes it.
    bool say(int room, const QString& login, const QString& nick, const QString& text, bool markup = false);
    int members(int room) const;

    // The object drawMessage is called with.
    static platform::rtmp::Amf0Value line(const QString& text, bool owner, const QString& nick,
                                          const QString& login, bool markup = false);
    // The text as markup (its characters escaped), escaped once more for the wire.
    static QString escaped_markup(const QString& text);

private:
    struct Member {
        int room = 0;
        QString sid;
        QString login;
    };

    void admit(RtmpPeer& peer, const platform::rtmp::CommandMessage& command, int room, Member member);
    void refuse(RtmpPeer& peer, const platform::rtmp::CommandMessage& command, platform::rtmp::Amf0Value info,
                const QString& why);
    void send_mess(RtmpPeer& peer, const Member& member, const platform::rtmp::CommandMessage& command);
    void relay(int room, const platform::rtmp::Amf0Value& line);
    static bool usable(const QString& text);

    const RtmpDirectory& _directory;
    PeerLookup _peers;
    Log _log;
    std::map<quint64, Member> _members;
    ChatReadmissions _readmissions;
};

} // namespace devsite
