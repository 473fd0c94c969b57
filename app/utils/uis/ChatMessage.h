#pragma once

#include <QQuickItem>
#include <QRgb>
#include <QString>
#include <optional>
#include <vector>

namespace kit {
class ExtTextField;
class TextTarget;
} // namespace kit

namespace app {

// The pieces of a chat line's content: a fragment of text, smiley and link
// elements. Nothing of it is taken as anything else: other elements, their
// text, processing instructions and declarations show nothing.
struct ChatMarkup {
    enum class Kind { TEXT, SMILEY, LINK };
    struct Piece {
        Kind kind = Kind::TEXT;
        QString text;
        QString href; // links only
        bool operator==(const Piece&) const = default;
    };
    // Longer content is not read: the chat screen's conversion already cuts a
    // line far below this.
    static constexpr qsizetype MAX_CHARS = 64 * 1024;

    // The pieces in order, or none when the content is not a well-formed fragment.
    static std::optional<std::vector<Piece>> read(const QString& content);
    // Whether a tap on a link with this address may open it: http and https only.
    static bool may_open(const QString& href);
};

// One chat line on screen: the sender's nick and the line's content, laid out
// in a rich-text block. A tap on a viewer's nick offers to address the viewer
// or to put the viewer on the broadcast's blacklist.
class ChatMessage : public QQuickItem {
    Q_OBJECT
public:
    static constexpr int MAX_CHAR_COUNT = 200;
    static constexpr double TEXT_INSET = 20; // the block is this much narrower than the line
    static constexpr double FONT_SIZE = 24;
    static inline const QString FONT = QStringLiteral("Tahoma");
    static constexpr QRgb OWNER_NICK_COLOUR = 0xFF993E;
    static constexpr QRgb VIEWER_NICK_COLOUR = 0x00D1FF;
    static constexpr QRgb TEXT_COLOUR = 0xFEFEFE;
    static constexpr QRgb LINK_COLOUR = 0xFFFFFF;
    static inline const QString ADDRESS_TEXT = QStringLiteral("Обратиться к пользователю");
    static inline const QString BLACKLIST_TEXT = QStringLiteral("Внести в черный список");
    static inline const QString BLACKLIST_SURE_TEXT =
        QStringLiteral("Вы уверены, что хотите внести пользователя в черный список?");

    // text is the line's content as converted once by the chat screen.
    ChatMessage(const QString& nick, const QString& login, const QString& text, bool owner, double width,
                QQuickItem* parent = nullptr);

    const QString& nick() const { return _nick; }
    const QString& login() const { return _login; }
    const QString& content() const { return _text; }
    bool owner() const { return _owner; }
    // The text block's visibility only; the list hides lines not wholly in view.
    bool visible() const;
    void set_visible(bool visible);

    kit::ExtTextField* text_block() const { return _block; }
    // Taps on the nick's glyphs reach it; none for the owner.
    kit::TextTarget* nick_target() const { return _nick_target; }
    // The address of the viewer's page on the site.
    QString user_page() const;

protected:
    // A new width lays the text out again; the height follows the block's.
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

private:
    void populate();
    void on_nick_tapped();

    QString _nick;
    QString _login;
    QString _text;
    bool _owner = false;
    kit::ExtTextField* _block = nullptr;
    kit::TextTarget* _nick_target = nullptr;
};

} // namespace app
