#include "ChatMessage.h"

#include "Main.h"
#include "Settings.h"
#include "dialogs/ConfirmDlg.h"
#include "dialogs/DlgAlign.h"
#include "model/ChatModel.h"
#include "model/orbelApiWrappers/OrbelApi.h"
#include "model/orbelApiWrappers/OrbelRequest.h"

#include "kit/uis/ExtTextField.h"
#include "platform/Stage.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>
#include <QXmlStreamReader>

namespace app {

namespace {

const QString ROOT = QStringLiteral("line");

// The element's text, its children's included, with white space at both ends removed.
QString text_content(QXmlStreamReader& reader) {
    return reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
}

} // namespace

std::optional<std::vector<ChatMarkup::Piece>> ChatMarkup::read(const QString& content) {
    if (content.size() > MAX_CHARS)
        return std::nullopt;
    // A root of our own makes the fragment a document; content that closes it
    // early leaves extra content behind, which the reader refuses.
    QXmlStreamReader reader(QLatin1Char('<') + ROOT + QLatin1Char('>') + content + QStringLiteral("</") +
                            ROOT + QLatin1Char('>'));
    std::vector<Piece> pieces;
    QString run; // adjacent characters make one text node
    const auto flush = [&] {
        const QString text = run.trimmed();
        if (!text.isEmpty())
            pieces.push_back(Piece{Kind::TEXT, text, {}});
        run.clear();
    };
    if (reader.readNext() != QXmlStreamReader::StartDocument || !reader.readNextStartElement() ||
        reader.name() != ROOT)
        return std::nullopt;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Characters:
            run += reader.text();
            break;
        case QXmlStreamReader::StartElement: {
            flush();
            const QStringView name = reader.qualifiedName();
            if (name == QLatin1String("img")) {
                const QString alt = reader.attributes().value(QLatin1String("alt")).toString().trimmed();
                if (!alt.isEmpty())
                    pieces.push_back(Piece{Kind::SMILEY, alt, {}});
                reader.skipCurrentElement();
            } else if (name == QLatin1String("a")) {
                const QString href = reader.attributes().value(QLatin1String("href")).toString().trimmed();
                const QString text = text_content(reader);
                if (!text.isEmpty())
                    pieces.push_back(Piece{Kind::LINK, text, href});
            } else {
                reader.skipCurrentElement();
            }
            break;
        }
        case QXmlStreamReader::EndElement: // the root's
            flush();
            reader.readNext();
            if (reader.tokenType() != QXmlStreamReader::EndDocument)
                return std::nullopt;
            return reader.hasError() ? std::nullopt : std::optional(std::move(pieces));
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            flush();
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::Invalid:
            // The reader would take a declaration inside an element and expand
            // its entities; no fragment holds one.
            return std::nullopt;
        default:
            break;
        }
    }
    return std::nullopt;
}

bool ChatMarkup::may_open(const QString& href) {
    const QUrl url(href, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

ChatMessage::ChatMessage(const QString& nick, const QString& login, const QString& text, bool owner,
                         double width, QQuickItem* parent)
    : QQuickItem(parent), _nick(nick), _login(login), _text(text), _owner(owner) {
    setObjectName(QStringLiteral("chat_message"));
    _block = new kit::ExtTextField(width - TEXT_INSET, 0, MAX_CHAR_COUNT, this);
    if (!owner) {
        _nick_target = new kit::TextTarget(false, this);
        connect(_nick_target, &kit::TextTarget::tapped, this, &ChatMessage::on_nick_tapped);
    }
    populate();
    _block->render();
    setSize(QSizeF(width, _block->height()));
}

void ChatMessage::populate() {
    _block->add_text(_nick + QStringLiteral(": "), FONT, FONT_SIZE,
                     _owner ? OWNER_NICK_COLOUR : VIEWER_NICK_COLOUR, _nick_target);
    const std::optional<std::vector<ChatMarkup::Piece>> pieces = ChatMarkup::read(_text);
    if (!pieces) {
        qDebug("ChatCtrl::parse_and_populate() text - not xmllist");
        return;
    }
    for (const ChatMarkup::Piece& piece : *pieces) {
        if (piece.kind != ChatMarkup::Kind::LINK) {
            _block->add_text(piece.text, FONT, FONT_SIZE, TEXT_COLOUR, nullptr, _owner);
            continue;
        }
        auto* link = new kit::TextTarget(true, this);
        const QString href = piece.href;
        // Only web addresses open; javascript:, file: and the like never do.
        connect(link, &kit::TextTarget::tapped, this, [href] {
            if (ChatMarkup::may_open(href))
                QDesktopServices::openUrl(QUrl(href, QUrl::StrictMode));
        });
        _block->add_text(piece.text, FONT, FONT_SIZE, LINK_COLOUR, link);
    }
}

bool ChatMessage::visible() const {
    return _block->isVisible();
}

void ChatMessage::set_visible(bool visible) {
    _block->setVisible(visible);
}

QString ChatMessage::user_page() const {
    // The login is one path segment, whatever characters it holds.
    return QStringLiteral("http://") + Settings::server() + QStringLiteral("/user/") +
           QString::fromLatin1(QUrl::toPercentEncoding(_login));
}

void ChatMessage::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (!_block)
        return;
    if (new_geometry.width() != old_geometry.width())
        _block->setWidth(new_geometry.width() - TEXT_INSET);
    // The height is the block's, whoever writes it.
    if (height() != _block->height())
        setHeight(_block->height());
}

void ChatMessage::on_nick_tapped() {
    // The tap that got here has passed the stage already, so it cannot close the dialog it opens.
    if (!window() || !isVisible() || !visible())
        return;
    if (Main::inst() && !Main::inst()->ui_enabled())
        return;
    platform::Stage* stage = platform::Stage::of(this);
    if (!stage)
        return;
    ConfirmDlgOptions options;
    // A nick is the chat server's text: the question stays one the dialog can hold.
    options.message = _nick.left(MAX_CHAR_COUNT);
    options.yes_text = ADDRESS_TEXT;
    options.no_text = BLACKLIST_TEXT;
    options.align = DlgAlign::VERT;
    // The line may be pushed out of the list while the dialog shows: the callbacks keep copies.
    const QString page = user_page() + QLatin1Char(' ');
    const QString login = _login;
    const QString text = _text;
    ConfirmDlg::run(
        stage, options, [page] { ChatModel::inst()->add_msg(page); },
        [stage, login, text] {
            ConfirmDlgOptions sure;
            sure.message = BLACKLIST_SURE_TEXT;
            sure.align = DlgAlign::HORZ;
            ConfirmDlg::run(
                stage, sure, [login, text] { OrbelApi::create_ban_request(login, text)->run(true); },
                nullptr);
        });
}

} // namespace app
