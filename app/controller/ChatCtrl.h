#pragma once

#include "IController.h"

#include <QObject>
#include <memory>

namespace app {

class ChatView;

// The chat panel of the broadcast screen. Not a screen of its own: the
// broadcast screen creates it, shows its view inside its own, activates it
// with every activation and clears it on going back.
class ChatCtrl : public QObject, public IController {
    Q_OBJECT
public:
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

private:
    std::unique_ptr<ChatView> _view;
};

} // namespace app
