/*
 * Admits connections to per-broadcast chat rooms and sends each accepted line to the members of
 * the room. connect settles the room first, then the identity, from a session id or a stored
 * readmission; admit then enters the peer into _members, the table keyed by peer id that command,
 * relay, members and closed work from. A peer missing from that table has its commands ignored, so
 * admission must come first. closed hands the member's session to _readmissions, where a later
 * connect can pick it up.
 */
#include "ChatApp.h"

#include "RtmpPeer.h"

#include "devsite/Accounts.h"
#include "platform/rtmp/NetStatusEvent.h"

#include <vector>

namespace devsite {

using namespace platform::rtmp;

namespace {
// The null fills the command object's place, so the value reaches the caller as the first argument
// after it.
CommandMessage result(double transaction, Amf0Value value) {
    return CommandMessage{QStringLiteral("_result"), transaction, Amf0Value::null(), {std::move(value)}};
}
CommandMessage error(double transaction, Amf0Value info) {
    return CommandMessage{QStringLiteral("_error"), transaction, Amf0Value::null(), {std::move(info)}};
}
} // namespace

// The directory is held by reference and must outlive this object.
ChatApp::ChatApp(const RtmpDirectory& directory, PeerLookup peers, Log log)
    : _directory(directory), _peers(std::move(peers)), _log(std::move(log)) {}

// Plain text such as a < b becomes a &lt; b in the first pass and a &amp;lt; b in the second; one
// unescape at the receiver leaves markup that shows the original characters.
QString ChatApp::escaped_markup(const QString& text) {
    return text.toHtmlEscaped().toHtmlEscaped();
}

// Markup is escaped once and plain text twice, so one unescape turns either into markup ready to
// show.
Amf0Value ChatApp::line(const QString& text, bool owner, const QString& nick, const QString& login,
                        bool markup) {
    Amf0Value id0 = Amf0Value::object();
    id0.append("text", markup ? text.toHtmlEscaped() : escaped_markup(text));
    id0.append("owner", owner);
    id0.append("nick", nick);
    id0.append("login", login);
    Amf0Value object = Amf0Value::object();
    object.append("id0", std::move(id0));
    return object;
}

// Trimming serves only the blank check: the length is that of the untrimmed text, so 1000 UTF-16
// units pass and 1001 do not, spaces included.
bool ChatApp::usable(const QString& text) {
    return !text.trimmed().isEmpty() && text.size() <= MAX_TEXT_CHARS;
}

void ChatApp::connect(RtmpPeer& peer, const QString& instance, const CommandMessage& c) {
    bool number = false;
    const int room = instance.toInt(&number);
    // The instance comes from the client, so at most 32 characters of it reach the log.
    const QString where = QStringLiteral("chat/%1").arg(instance.left(32));
    if (!number || room <= 0 || !_directory.broadcast(room)) {
        _log(QStringLiteral("connect %1 refused: no such room").arg(where));
        refuse(peer, c,
               NetStatusEvent::make_info(QStringLiteral("NetConnection.Connect.Rejected"),
                                         QStringLiteral("error"), QStringLiteral("No such chat room.")),
               QStringLiteral("no such chat room"));
        return;
    }
    Amf0Value chat_error = NetStatusEvent::make_info(ERROR_CODE, QStringLiteral("error"));
    Amf0Value description = Amf0Value::object();
    // The description is an object here, with the message under error, where the room refusals
    // below and above give plain text.
    description.set("error", Amf0Value::object({{"message", LOGIN_MESSAGE}}));
    chat_error.set("description", std::move(description));

    const Amf0Value arg = c.args.empty() ? Amf0Value() : c.args.front();
    // A text argument is the only identity tried when there is one: empty or without a session, it
    // goes on to the refusal and never to a readmission.
    if (arg.is_text() && !arg.text().isEmpty()) {
        const QString sid = arg.text();
        const QString login = _directory.session_login(sid);
        if (!login.isEmpty()) {
            _log(QStringLiteral("connect %1 admitted %2").arg(where, login));
            admit(peer, c, room, Member{room, sid, login});
            return;
        }
    } else if (arg.is_undefined() || arg.is_null()) {
        // take removes the entry even if the session check after it fails, so one stored session
        // gives one attempt.
        const auto entry = _readmissions.take(peer.address(), room);
        // The session must still be the same member's: a logout or expiry ends it.
        if (entry && _directory.session_login(entry->sid) == entry->login) {
            _log(QStringLiteral("connect %1 readmitted %2").arg(where, entry->login));
            admit(peer, c, room, Member{room, entry->sid, entry->login});
            return;
        }
    }
    _log(QStringLiteral("connect %1 refused").arg(where));
    refuse(peer, c, std::move(chat_error), QStringLiteral("not admitted to the chat"));
}

void ChatApp::admit(RtmpPeer& peer, const CommandMessage& c, int room, Member member) {
    // The newcomer is not in the table yet, so the 64th member still gets in and the 65th is
    // turned away.
    if (std::size_t(members(room)) >= MAX_ROOM_MEMBERS) {
        refuse(peer, c,
               NetStatusEvent::make_info(QStringLiteral("NetConnection.Connect.Rejected"),
                                         QStringLiteral("error"), QStringLiteral("The chat room is full.")),
               QStringLiteral("the chat room is full"));
        return;
    }
    _members[peer.id()] = std::move(member);
    Amf0Value info =
        NetStatusEvent::make_info(QStringLiteral("NetConnection.Connect.Success"), QStringLiteral("status"),
                                  QStringLiteral("Connection succeeded."));
    // Encoding 0 is AMF0, the format in which the commands here are built.
    info.set("objectEncoding", 0);
    peer.greeted();
    peer.send_session_setup();
    peer.send_command(CommandMessage{QStringLiteral("_result"),
                                     c.transaction_id,
                                     Amf0Value::object({{"fmsVer", "FMS/3,5,7,7009"}, {"capabilities", 31}}),
                                     {std::move(info)}});
}

// The close waits for the flush, since an immediate one could cut off the error that tells the
// client why.
void ChatApp::refuse(RtmpPeer& peer, const CommandMessage& c, Amf0Value info, const QString& why) {
    peer.send_command(error(c.transaction_id, std::move(info)));
    peer.close_after_flush(why);
}

void ChatApp::command(RtmpPeer& peer, const CommandMessage& c) {
    const auto it = _members.find(peer.id());
    if (it == _members.end())
        return;
    if (c.name == QLatin1String("sendMess")) {
        send_mess(peer, it->second, c);
        return;
    }
    // Transaction 0 marks a call that expects no reply, so an unknown method is then dropped
    // silently.
    if (c.transaction_id != 0)
        peer.send_command(
            error(c.transaction_id,
                  NetStatusEvent::make_info(QStringLiteral("NetConnection.Call.Failed"),
                                            QStringLiteral("error"), QStringLiteral("Method not found."))));
}

// The session is looked up again for each line, so a logout stops a member from writing even while
// the connection stays open.
void ChatApp::send_mess(RtmpPeer& peer, const Member& member, const CommandMessage& c) {
    const Amf0Value sid = c.args.size() > 0 ? c.args[0] : Amf0Value();
    const QString text = c.args.size() > 1 ? c.args[1].text() : QString();
    const QString where = QStringLiteral("chat/%1").arg(member.room);
    // The session named must be the connection's own, and still logged in.
    const bool admitted = sid.is_text() && Accounts::same_secret(sid.text(), member.sid) &&
                          _directory.session_login(member.sid) == member.login;
    if (!admitted || !usable(text)) {
        _log(QStringLiteral("sendMess %1 dropped").arg(where));
        if (c.transaction_id != 0)
            peer.send_command(error(c.transaction_id,
                                    NetStatusEvent::make_info(QStringLiteral("NetConnection.Call.Failed"),
                                                              QStringLiteral("error"),
                                                              QStringLiteral("The line was not taken."))));
        return;
    }
    _log(QStringLiteral("sendMess %1 %2: %3").arg(where, member.login, text));
    // The reply goes out before the relay, so the sender sees its call confirmed before its own
    // line comes back as drawMessage.
    if (c.transaction_id != 0)
        peer.send_command(result(c.transaction_id, Amf0Value::null()));
    const std::optional<RtmpBroadcast> b = _directory.broadcast(member.room);
    // Logins are compared without regard to case: an owner stored as Anna matches a member
    // admitted as anna. With no broadcast record, nobody is the owner.
    const bool owner = b && b->owner.toCaseFolded() == member.login.toCaseFolded();
    relay(member.room, line(text, owner, _directory.nick(member.login), _directory.login_form(member.login)));
}

// No session is checked here: the caller vouches for login and nick. The line is never marked as
// the owner's, and true means it was relayed, even to an empty room.
bool ChatApp::say(int room, const QString& login, const QString& nick, const QString& text, bool markup) {
    if (room <= 0 || !_directory.broadcast(room) || !usable(text))
        return false;
    _log(QStringLiteral("say chat/%1 %2: %3").arg(room).arg(login, text));
    relay(room, line(text, false, nick.isEmpty() ? login : nick, login, markup));
    return true;
}

// Ids are gathered first and each peer is looked up just before its send, so one that went away
// during the loop is skipped.
void ChatApp::relay(int room, const Amf0Value& object) {
    std::vector<quint64> ids;
    for (const auto& [id, member] : _members)
        if (member.room == room)
            ids.push_back(id);
    const CommandMessage call{QStringLiteral("drawMessage"), 0, Amf0Value::null(), {object}};
    // A send may close a member that does not read, and so change the table.
    for (quint64 id : ids)
        if (RtmpPeer* peer = _peers(id))
            peer->send_command(call);
}

int ChatApp::members(int room) const {
    int n = 0;
    for (const auto& [id, member] : _members)
        n += member.room == room ? 1 : 0;
    return n;
}

// Only admitted peers leave a readmission, and its time window starts at this close, not at the
// admission. The entry is copied from the member, so it must be stored before the erase.
void ChatApp::closed(RtmpPeer& peer) {
    const auto it = _members.find(peer.id());
    if (it == _members.end())
        return;
    _readmissions.remember(peer.address(), it->second.room, it->second.sid, it->second.login);
    _members.erase(it);
}

} // namespace devsite
