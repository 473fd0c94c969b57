#include "ChatCtrl.h"

#include "Main.h"
#include "controller/data/AppDataProvider.h"
#include "model/ApiModel.h"
#include "model/BroadcastApi.h"
#include "model/ChatModel.h"
#include "utils/TextUtils.h"
#include "utils/uis/ChatMessage.h"
#include "utils/uis/List.h"
#include "view/ChatView.h"

#include "kit/layout/LayoutManager.h"
#include "kit/layout/Layouts.h"
#include "kit/uis/Button.h"

#include <QKeyEvent>

namespace app {

using platform::amf::Value;

namespace {

bool ui_enabled() {
    return !Main::inst() || Main::inst()->ui_enabled();
}

// The server's HTML as the plain text of one line: the input line shows
// text, never markup.
QString html_as_line(const QString& html) {
    return TextUtils::convert_to_special_chars(html).simplified();
}

} // namespace

ChatCtrl::ChatCtrl() : _view(std::make_unique<ChatView>()) {
    _view->setVisible(false);
    // Enter in the input line sends (eventFilter).
    _view->input_fld()->installEventFilter(this);
    connect(_view->open_btn(), &kit::Button::clicked, this, &ChatCtrl::open_sheet);
    connect(_view->close_btn(), &kit::Button::clicked, this, &ChatCtrl::close_sheet);
}

// The dispatchers drop the listeners of a receiver that is gone.
ChatCtrl::~ChatCtrl() = default;

QQuickItem* ChatCtrl::view() const {
    return _view.get();
}

void ChatCtrl::activate() {
    _view->setVisible(true);
    // The sheet starts closed every time the broadcast screen shows; closed
    // through the provider, whose observer (the broadcast screen) decides what shows.
    save_opened(false);
    connect_chat();
    // Never ended: every later lookup reconnects the chat, whatever screen shows.
    ApiModel::broadcast_api()->add_event_listener(BroadcastApi::UPDATE_SUCCESS, this, &ChatCtrl::on_lookup);
}

void ChatCtrl::deactivate() {
    _view->setVisible(false);
    ChatModel::inst()->disconnect();
    ApiModel::broadcast_api()->reset();
}

void ChatCtrl::cleanup() {
    ApiModel::broadcast_api()->remove_event_listener(BroadcastApi::UPDATE_SUCCESS, this,
                                                     &ChatCtrl::on_lookup);
    listen_to_chat(false);
}

void ChatCtrl::clear() {
    _view->output()->clear_items();
    _view->set_input_text(QString());
}

bool ChatCtrl::can_pause_trans() const {
    return kit::LayoutManager::layout() == kit::Layouts::BOOK || !_view->opened();
}

void ChatCtrl::on_lookup(platform::Event&) {
    connect_chat();
}

void ChatCtrl::connect_chat() {
    const std::optional<QString>& chat = ApiModel::broadcast_api()->chat();
    if (!chat)
        return;
    // Subscriptions are sets: each event reaches the panel once, however often this runs.
    listen_to_chat(true);
    ChatModel::inst()->set_server(*chat);
}

void ChatCtrl::listen_to_chat(bool on) {
    const std::pair<const QString*, void (ChatCtrl::*)(ChatEvent&)> handlers[] = {
        {&ChatModel::ENABLED, &ChatCtrl::on_enabled},
        {&ChatModel::DISABLED, &ChatCtrl::on_disabled},
        {&ChatModel::CORVEX_ERROR, &ChatCtrl::on_corvex_error},
        {&ChatModel::INPUT, &ChatCtrl::on_input},
        {&ChatModel::TEXT, &ChatCtrl::on_text},
    };
    for (const auto& [type, handler] : handlers) {
        if (on)
            ChatModel::add_event_listener(*type, this, handler);
        else
            ChatModel::remove_event_listener(*type, this, handler);
    }
}

void ChatCtrl::on_enabled(ChatEvent&) {
    _view->set_max_chars(MAX_CHARS);
}

void ChatCtrl::on_disabled(ChatEvent&) {
    // The limit stays: the user may go on typing, and a line sent now waits
    // in the model for the next connection.
}

void ChatCtrl::on_corvex_error(ChatEvent& event) {
    const Value& status = event.mess();
    if (status["code"].text() != ChatModel::CHAT_ERROR_CODE)
        return;
    _view->set_input_text(QString());
    _view->set_input_text(html_as_line(status["description"]["error"]["message"].text()));
}

void ChatCtrl::on_input(ChatEvent& event) {
    List* list = _view->output();
    std::unique_ptr<ChatMessage> line = build_line(event.mess(), list->width() / list->content_scale());
    if (line)
        list->add_item(line.release());
}

std::unique_ptr<ChatMessage> ChatCtrl::build_line(const Value& received, double width) {
    const Value* id0 = received.find("id0");
    if (!id0 || !id0->is_object())
        return nullptr;
    const QString nick = (*id0)["nick"].text();
    const QString login = (*id0)["login"].text();
    if (nick.isEmpty() || login.isEmpty())
        return nullptr;
    const QString text = TextUtils::convert_to_special_chars((*id0)["text"].text());
    return std::make_unique<ChatMessage>(nick, login, text, (*id0)["owner"].boolean_value(), width);
}

void ChatCtrl::on_text(ChatEvent& event) {
    _view->append_input_text(event.mess().text());
}

void ChatCtrl::open_sheet() {
    if (ui_enabled())
        save_opened(true);
}

void ChatCtrl::close_sheet() {
    if (ui_enabled())
        save_opened(false);
}

void ChatCtrl::save_opened(bool opened) {
    VideoDataProvider& video = AppDataProvider::video();
    video.chat_opened = opened;
    video.save();
}

void ChatCtrl::send() {
    if (!ui_enabled())
        return;
    ChatModel::inst()->send_msg(_view->input_text());
    _view->set_input_text(QString());
}

bool ChatCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _view->input_fld() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // On the press: the shell drops the focus when Enter is released.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            send();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app
