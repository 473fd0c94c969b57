#pragma once

#include "IResizable.h"

#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <memory>

namespace kit {
class Button;
} // namespace kit
namespace platform::media {
class Camera;
} // namespace platform::media

namespace app {

class ChatView;
class VideoPort;

// The broadcast screen: the preview beneath everything, the header with the
// editable title, the footer with the elapsed time, the viewers and the link
// quality, the start button with its hint, the back button, the button group,
// and the chat panel over the preview. Lays itself out in stage pixels.
class VideoView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    static constexpr double DESIGN_ALBUM_W = 960;
    static constexpr double DESIGN_BOOK_W = 640;
    static constexpr double DESIGN_H = 640; // the button group's scale in landscape
    static constexpr int TITLE_MAX_CHARS = 55;
    static constexpr double TITLE_INSET = 12;
    static constexpr double TITLE_FONT_SIZE = 35;
    static constexpr double BTN_GAP_ALBUM = 14;
    static constexpr double BTN_GAP_BOOK = 11;
    static constexpr double BTN_EDGE_ALBUM = 9;
    static constexpr double BTN_X_BOOK = 93;
    static constexpr double BTN_Y_BOOK = 354;
    static constexpr double BACK_EDGE_ALBUM = 10;
    static constexpr double HINT_GAP = 10;
    static constexpr double CHAT_H_ALBUM = 0.8; // of the screen's height
    static constexpr double INPUT_H = 58;
    static constexpr double INPUT_MARGIN_ALBUM = 20;
    static constexpr double INPUT_MARGIN_BOOK = 10;
    static constexpr double INPUT_BOTTOM = 12;
    static constexpr double LIST_TOP = 50;
    static constexpr double INPUT_FONT_SIZE = 24;

    explicit VideoView(QQuickItem* parent = nullptr);
    ~VideoView() override;

    kit::Button* play_btn() const { return _play_btn; }
    kit::Button* back_btn() const { return _back_btn; }
    QQuickItem* begin_trans_mess() const { return _begin_trans_mess; }
    QQuickItem* caption_holder() const { return _caption_holder; }
    // The title line, a TextInput of the drawing.
    QQuickItem* caption_txt() const { return _caption_txt; }
    QQuickItem* length_txt() const { return _length_txt; }
    QQuickItem* onliners_txt() const { return _onliners_txt; }
    QQuickItem* connection_txt() const { return _connection_txt; }
    kit::Button* pause_btn() const { return _pause_btn; }
    kit::Button* share_btn() const { return _share_btn; }
    kit::Button* settings_btn() const { return _settings_btn; }
    kit::Button* cam_btn() const { return _cam_btn; }
    QQuickItem* bg() const { return _bg; }
    QQuickItem* footer() const { return _footer; }
    QQuickItem* btn_holder() const { return _btn_holder; }
    VideoPort* video() const { return _video; }

    ChatView* chat_view() const { return _chat_view; }
    // Once only: the chat panel goes on top of the screen.
    void set_chat_view(ChatView* view);

    // The camera on the preview, turned as the current layout wants it.
    void show_camera(std::shared_ptr<platform::media::Camera> camera);
    void hide_camera();
    bool showing_camera() const { return _showing_camera; }

    // The preview's turn in portrait before the camera is attached (the
    // picture then shows turned by its opposite).
    static int book_angle(bool android, bool tablet, int cam_index);

    QString title_text() const;
    void set_title_text(const QString& text);
    void set_text(QQuickItem* text_item, const QString& text);

    // Called when the soft keyboard of the title line or the chat's input
    // line opens or closes (the broadcast screen's controller decides which).
    void keyboard_opened(double keyboard_height, bool now);
    void keyboard_closed();
    // Shrinks the chat panel from below (a soft keyboard over it).
    void shrink_chat(double offset);
    double footer_height() const;

    void resize(double width, double height, const QString& layout) override;
    bool album() const { return _album; }
    double unit() const { return _unit; }

private:
    void lay_out_header(double width);
    void lay_out_footer(double width, double height);
    void lay_out_buttons(double width, double height);
    void lay_out_video(double width, double height);
    void lay_out_chat(double width, double height);

    QQuickItem* _drawing = nullptr;
    kit::Button* _play_btn = nullptr;
    kit::Button* _back_btn = nullptr;
    QQuickItem* _begin_trans_mess = nullptr;
    QQuickItem* _bg = nullptr;
    QQuickItem* _caption_holder = nullptr;
    QQuickItem* _caption_bg = nullptr;
    QQuickItem* _caption_txt = nullptr;
    QQuickItem* _footer = nullptr;
    QQuickItem* _footer_bg = nullptr;
    QQuickItem* _length_cap = nullptr;
    QQuickItem* _length_txt = nullptr;
    QQuickItem* _onliners_cap = nullptr;
    QQuickItem* _onliners_txt = nullptr;
    QQuickItem* _status_cap = nullptr;
    QQuickItem* _connection_txt = nullptr;
    QQuickItem* _btn_holder = nullptr;
    kit::Button* _pause_btn = nullptr;
    kit::Button* _share_btn = nullptr;
    kit::Button* _settings_btn = nullptr;
    kit::Button* _cam_btn = nullptr;
    VideoPort* _video = nullptr; // child item, beneath the drawing
    QPointer<ChatView> _chat_view;
    bool _showing_camera = false;
    bool _album = true;
    double _unit = 1;
    double _width = 0;
    double _height = 0;
    double _port_w = 480;
    double _port_h = 360;
    int _port_angle = 0;
    double _chat_h = 0;
};

} // namespace app
