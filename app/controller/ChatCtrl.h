#pragma once

#include "IController.h"

#include "platform/rtmp/Amf0Value.h"

#include <QObject>
#include <memory>

namespace platform {
class Event;
} // namespace platform

namespace app {

class ChatEvent;
class ChatMessage;
class ChatView;

// The chat panel of the broadcast screen. Not a screen of its own: the
// broadcast screen creates it, shows its view inside its own, activates it
// with every activation and clears it on going back.
class ChatCtrl : public QObject, public IController {
    Q_OBJECT
public:
    // What the input line takes once the chat is enabled.
    static constexpr int MAX_CHARS = 300;

    ChatCtrl();
    ~ChatCtrl() override;

    void activate() override;
    void deactivate() override;
    QQuickItem* view() const override;
    void handle_rotation() override {}
    void cleanup();

    ChatView* chat_view() const { return _view.get(); }
    // Empties the lines and the input line.
    void clear();
    // True in portrait; in landscape only while the sheet is closed.
    bool can_pause_trans() const;

    // A chat line from the object the chat server sent, or none when it
    // names no sender.
    static std::unique_ptr<ChatMessage> build_line(const platform::amf::Value& received, double width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connect_chat();
    void listen_to_chat(bool on);
    void on_lookup(platform::Event& event);
    void on_enabled(ChatEvent& event);
    void on_disabled(ChatEvent& event);
    void on_corvex_error(ChatEvent& event);
    void on_input(ChatEvent& event);
    void on_text(ChatEvent& event);
    void open_sheet();
    void close_sheet();
    void save_opened(bool opened);
    void send();

    std::unique_ptr<ChatView> _view;
};

} // namespace app
