/*
 * Lays out the broadcast screen in code over a QML drawing: the constructor looks up the drawing's
 * items by name, and resize works out their scales, sizes and positions in stage pixels. A resize
 * first picks landscape or portrait and one scale unit, then runs the layout steps in an order
 * that matters, since later steps read what earlier ones stored. Attaching a camera, changing a
 * footer text and adding the chat panel reuse that stored geometry between resizes. The keyboard
 * calls shrink or restore the chat panel without a new layout of the rest.
 */
#include "VideoView.h"

#include "Log.h"
#include "Settings.h"
#include "utils/Hardware.h"
#include "utils/Scale.h"
#include "utils/VideoPort.h"
#include "utils/uis/List.h"
#include "view/ChatView.h"

#include "kit/uis/Button.h"
#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"
#include "platform/Stage.h"

#include <QFont>
#include <algorithm>

namespace app {

namespace {
constexpr double VIDEO_W = 480;
constexpr double VIDEO_H = 360;
constexpr double FOOTER_INSET = 12;
constexpr double FOOTER_VALUE_GAP = 6;
constexpr double FOOTER_MIDDLE_GAP = 10;
constexpr double FOOTER_VALUE_ROOM = 70; // "100%" in the footer's font
constexpr double CAPTION_INSET = 12;
constexpr double CAPTION_TOP = 8;

// QQuickItem's width leaves out the item's own scale, so placing something by its visible edge
// needs the product. The scale therefore has to be set before this is called.
double shown_width(const QQuickItem* item) {
    return item->width() * item->scale();
}
double shown_height(const QQuickItem* item) {
    return item->height() * item->scale();
}
// The natural width of the text, whatever width the item itself was given.
double text_width(const QQuickItem* text) {
    return text->implicitWidth();
}
} // namespace

VideoView::VideoView(QQuickItem* parent) : QQuickItem(parent) {
    setObjectName(QStringLiteral("video_view"));
    _drawing = platform::Drawing::load(this, QUrl(QStringLiteral("qrc:/Orbel/view/VideoView.qml")));
    _bg = kit::ResReader::read(this, QStringLiteral("bg_res"));
    _caption_holder = kit::ResReader::read(this, QStringLiteral("top_holder"));
    // The screen, the header and the footer each have a bg_res, so the lookup has to start from
    // the right holder.
    _caption_bg = kit::ResReader::read(_caption_holder, QStringLiteral("bg_res"));
    _caption_txt = qobject_cast<QQuickItem*>(
        kit::ResReader::read(_caption_holder, QStringLiteral("caption_res"), "QQuickTextInput"));
    _footer = kit::ResReader::read(this, QStringLiteral("bottom_holder"));
    _footer_bg = kit::ResReader::read(_footer, QStringLiteral("bg_res"));
    _length_cap = kit::ResReader::read(_footer, QStringLiteral("length_res"));
    _length_txt = kit::ResReader::read(_footer, QStringLiteral("length_txt_res"));
    _onliners_cap = kit::ResReader::read(_footer, QStringLiteral("onliners_res"));
    _onliners_txt = kit::ResReader::read(_footer, QStringLiteral("onliners_txt_res"));
    _status_cap = kit::ResReader::read(_footer, QStringLiteral("status_res"));
    _connection_txt = kit::ResReader::read(_footer, QStringLiteral("connection_txt_res"));
    _play_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("play_btn_res"));
    _begin_trans_mess = kit::ResReader::read(this, QStringLiteral("begin_trans_txt_res"));
    _back_btn = kit::ResReader::read<kit::Button>(this, QStringLiteral("back_btn_res"));
    _btn_holder = kit::ResReader::read(this, QStringLiteral("btn_holder"));
    _pause_btn = kit::ResReader::read<kit::Button>(_btn_holder, QStringLiteral("pause_btn_res"));
    _share_btn = kit::ResReader::read<kit::Button>(_btn_holder, QStringLiteral("share_btn_res"));
    _settings_btn = kit::ResReader::read<kit::Button>(_btn_holder, QStringLiteral("settings_btn_res"));
    _cam_btn = kit::ResReader::read<kit::Button>(_btn_holder, QStringLiteral("cam_btn_res"));

    // A single line of at most 55 characters; a longer paste is cut there.
    _caption_txt->setProperty("maximumLength", TITLE_MAX_CHARS);

    // The preview lies beneath every child of the drawing.
    _video = new VideoPort(VIDEO_W, VIDEO_H, this);
    // Created after the drawing, the port would be painted over it as a later sibling; stackBefore
    // puts it underneath.
    _video->setObjectName(QStringLiteral("video"));
    _video->stackBefore(_drawing);
}

VideoView::~VideoView() = default;

// A null view, or a second one while the first is alive, is ignored. Before the first resize there
// is no size to lay out with, so the panel waits for that resize; afterwards it is laid out at
// once from the stored size.
void VideoView::set_chat_view(ChatView* view) {
    if (_chat_view || !view)
        return;
    _chat_view = view;
    platform::Stage::add_child(this, view);
    if (_width > 0)
        lay_out_chat(_width, _height);
}

// With camera 0 an Android phone gets -90 and a tablet 90; another index flips the sign. Off
// Android the result is -90 whatever the camera.
int VideoView::book_angle(bool android, bool tablet, int cam_index) {
    if (!android)
        return -90;
    if (tablet)
        return cam_index == 0 ? 90 : -90;
    return cam_index == 0 ? -90 : 90;
}

void VideoView::show_camera(std::shared_ptr<platform::media::Camera> camera) {
    // The port turns the picture by the opposite of the angle it was last
    // laid out with: lay it out with the layout's own angle first, so that
    // every attachment (activation, turn, camera change) ends the same way.
    _video->set_port(_port_w, _port_h, _port_angle);
    _video->attach_camera(std::move(camera));
    _showing_camera = true;
}

// With the flag cleared, the next lay_out_video passes the port its plain angle again and not the
// opposite one.
void VideoView::hide_camera() {
    _video->dettach_camera();
    _showing_camera = false;
}

QString VideoView::title_text() const {
    return _caption_txt->property("text").toString();
}

void VideoView::set_title_text(const QString& text) {
    _caption_txt->setProperty("text", text);
}

// Footer captions and values are placed by their text widths, so a new text there moves its
// neighbours and needs a fresh footer layout. Texts elsewhere are just set, as is a footer text
// before the first resize.
void VideoView::set_text(QQuickItem* text_item, const QString& text) {
    text_item->setProperty("text", text);
    if (text_item->parentItem() == _footer && _width > 0)
        lay_out_footer(_width, _height);
}

void VideoView::resize(double width, double height, const QString&) {
    // The shape decides, whatever the layout manager calls it.
    _album = width > height;
    // Stage pixels per design unit: 1280 by 720 gives 1280 / 960 = 1.33, and 720 by 1280 gives 720
    // / 640 = 1.125. A square screen counts as portrait.
    _unit = _album ? width / DESIGN_ALBUM_W : width / DESIGN_BOOK_W;
    _width = width;
    _height = height;
    setSize(QSizeF(width, height));
    _drawing->setSize(QSizeF(width, height));

    // The order matters: the buttons and the chat use the port height set by the video step, and
    // the chat also needs the footer's scale and the button group's position.
    lay_out_video(width, height);
    lay_out_header(width);
    lay_out_footer(width, height);
    lay_out_buttons(width, height);
    lay_out_chat(width, height);
}

void VideoView::lay_out_video(double width, double height) {
    if (_album) {
        _port_w = width;
        _port_h = height;
        _port_angle = 0;
        _bg->setVisible(false);
    } else {
        _port_w = width;
        _port_h = width * 3 / 4;
        // The angle is stored for show_camera, which does not ask for the camera index again. On
        // an Android phone with camera 0 it is -90 before the attachment, and a resize with the
        // picture on show passes 90.
        _port_angle = book_angle(Settings::is_android, Settings::is_tablet, Hardware::curr_cam_index());
        _bg->setVisible(true);
        _bg->setPosition(QPointF(0, _port_h));
        _bg->setSize(QSizeF(width, std::max(0.0, height - _port_h)));
    }
    _video->setPosition(QPointF(0, 0));
    // A picture on show keeps the turn it had when it was attached.
    _video->set_port(_port_w, _port_h, _showing_camera ? -_port_angle : _port_angle);
}

void VideoView::lay_out_header(double width) {
    const double u = _unit;
    Scale::applay(_caption_holder, u);
    _caption_holder->setPosition(QPointF(0, 0));
    // The holder is scaled by u, so its children are measured in design units: width / u is 960 in
    // landscape and 640 in portrait, which leaves the title 936 or 616. For the same reason the
    // font size below is not multiplied by u.
    _caption_holder->setWidth(width / u);
    _caption_bg->setWidth(width / u);
    _caption_txt->setX(TITLE_INSET);
    _caption_txt->setWidth(width / u - 2 * TITLE_INSET);
    QFont font = _caption_txt->property("font").value<QFont>();
    font.setFamily(QStringLiteral("Trebuchet MS"));
    font.setPixelSize(int(TITLE_FONT_SIZE));
    _caption_txt->setProperty("font", font);
}

void VideoView::lay_out_footer(double width, double height) {
    const double u = _unit;
    Scale::applay(_footer, u);
    const double w = width / u;
    _footer->setWidth(w);
    _footer_bg->setWidth(w);
    _footer->setPosition(QPointF(0, height - shown_height(_footer)));

    _length_cap->setX(FOOTER_INSET);
    _length_txt->setX(_length_cap->x() + text_width(_length_cap) + FOOTER_VALUE_GAP);
    _onliners_cap->setX(w / 2 + FOOTER_MIDDLE_GAP);
    _onliners_txt->setX(_onliners_cap->x() + text_width(_onliners_cap) + FOOTER_VALUE_GAP);
    // The value gets at least 70 units, so the caption stays still while a shorter text changes; a
    // wider one pushes it left. With w 960 and a caption 80 wide, status_w is 156, the caption
    // starts at 792 and the value at 878, ending by 948.
    const double status_w =
        text_width(_status_cap) + FOOTER_VALUE_GAP + std::max(FOOTER_VALUE_ROOM, text_width(_connection_txt));
    _status_cap->setX(w - FOOTER_INSET - status_w);
    _connection_txt->setX(_status_cap->x() + text_width(_status_cap) + FOOTER_VALUE_GAP);
    // Over the moving picture, drawn anew only when a figure changes.
    Scale::cache(_footer);
}

void VideoView::lay_out_buttons(double width, double height) {
    const double u = _unit;
    const QList<kit::Button*> group{_pause_btn, _share_btn, _settings_btn, _cam_btn};
    double along = 0;
    for (kit::Button* button : group) {
        if (_album) {
            button->setPosition(QPointF(0, along));
            along += button->height() + BTN_GAP_ALBUM;
        } else {
            button->setPosition(QPointF(along, 0));
            along += button->width() + BTN_GAP_BOOK;
        }
    }
    // The loop adds a gap after the last button too; without taking it off, the group would sit
    // off centre. Four buttons 100 high in landscape give 4 * 114 - 14 = 442.
    along -= _album ? BTN_GAP_ALBUM : BTN_GAP_BOOK;
    // The pause button stands for the whole group's thickness, so a wider or higher button beside
    // it would stick out of the holder.
    const double across = _album ? _pause_btn->width() : _pause_btn->height();
    _btn_holder->setSize(_album ? QSizeF(across, along) : QSizeF(along, across));

    if (_album) {
        // The column is scaled by the screen's height and not by u, so that it keeps its share of
        // the height on wide screens: at 1280 by 720 it gets 1.125 where u is 1.33. Its distance
        // from the edge still follows u.
        const double hs = height / DESIGN_H;
        Scale::applay(_btn_holder, hs);
        _btn_holder->setPosition(QPointF(width - BTN_EDGE_ALBUM * u - shown_width(_btn_holder),
                                         (height - shown_height(_btn_holder)) / 2));
        Scale::applay(_back_btn, u);
        _back_btn->setPosition(QPointF(BACK_EDGE_ALBUM * u, (height - shown_height(_back_btn)) / 2));
    } else {
        Scale::applay(_btn_holder, u);
        _btn_holder->setPosition(QPointF(BTN_X_BOOK * u, BTN_Y_BOOK * u));
        Scale::applay(_back_btn, u);
        // In portrait the back button takes the group's own corner, so moving the group moves it
        // as well.
        _back_btn->setPosition(_btn_holder->position());
    }

    // The start button over the screen (landscape) or the preview (portrait),
    // its hint 10 below it.
    Scale::applay(_play_btn, u);
    const double area_h = _album ? height : _port_h;
    const double play_x = (width - shown_width(_play_btn)) / 2;
    const double play_y = (area_h - shown_height(_play_btn)) / 2;
    _play_btn->setPosition(QPointF(play_x, play_y));
    Scale::applay(_begin_trans_mess, u);
    // The hint takes its natural size first, because the centring below reads its width.
    _begin_trans_mess->setSize(
        QSizeF(_begin_trans_mess->implicitWidth(), _begin_trans_mess->implicitHeight()));
    _begin_trans_mess->setPosition(QPointF((width - shown_width(_begin_trans_mess)) / 2,
                                           play_y + shown_height(_play_btn) + HINT_GAP * u));

    // Each drawn once over the moving picture, not shape by shape each frame.
    // The buttons each apart: drawn as one piece, the four came out notched
    // at some sizes (a bar of the settings button at 1280 by 720).
    for (QQuickItem* item :
         {static_cast<QQuickItem*>(_pause_btn), static_cast<QQuickItem*>(_share_btn),
          static_cast<QQuickItem*>(_settings_btn), static_cast<QQuickItem*>(_cam_btn),
          static_cast<QQuickItem*>(_back_btn), static_cast<QQuickItem*>(_play_btn), _begin_trans_mess})
        Scale::cache(item);
}

void VideoView::lay_out_chat(double width, double height) {
    if (!_chat_view)
        return;
    const double u = _unit;
    const double footer_top = height - shown_height(_footer);
    _chat_view->maximize();
    // The panel's bottom edge rests on the footer in both shapes. In landscape it covers 0.8 of
    // the height, 576 of 720; in portrait it fills what is left between preview and footer, and
    // never goes below zero.
    const double panel_h = _album ? height * CHAT_H_ALBUM : std::max(0.0, footer_top - _port_h);
    _chat_h = panel_h;
    _chat_view->setPosition(QPointF(0, footer_top - panel_h));
    _chat_view->setSize(QSizeF(width, panel_h));
    QQuickItem* bg = _chat_view->bg();
    bg->setPosition(QPointF(0, 0));
    bg->setSize(QSizeF(width, panel_h));

    const double margin = (_album ? INPUT_MARGIN_ALBUM : INPUT_MARGIN_BOOK) * u;
    const double input_h = INPUT_H * u;
    // Measured up from the panel's bottom. At 1280 by 720 the input is 77.3 high and starts at 576
    // - 16 - 77.3 = 482.7; the list, starting at 66.7, gets the 416 between.
    const double input_y = panel_h - INPUT_BOTTOM * u - input_h;
    _chat_view->set_input_area(QRectF(margin, input_y, width - 2 * margin, input_h));
    QQuickItem* field = _chat_view->input_fld();
    QFont font = field->property("font").value<QFont>();
    font.setFamily(QStringLiteral("Tahoma"));
    // The input area is given in stage pixels, so the font is multiplied by u here, unlike the
    // title's. The floor of 1 matters because QFont refuses a pixel size of zero.
    font.setPixelSize(std::max(1, int(INPUT_FONT_SIZE * u)));
    field->setProperty("font", font);

    List* list = _chat_view->output();
    // Chat lines grow with the screen, as every other text does.
    list->set_content_scale(u);
    list->setPosition(QPointF(margin, LIST_TOP * u));
    // In landscape the lines stop short of the button column, so that the
    // list's touch strip does not lie over the buttons.
    const double list_right = _album ? std::min(width - margin, _btn_holder->x() - margin) : width - margin;
    list->setWidth(std::max(0.0, list_right - margin));
    list->setHeight(std::max(0.0, input_y - LIST_TOP * u));

    QQuickItem* caption = _chat_view->caption();
    Scale::applay(caption, u);
    caption->setPosition(QPointF(CAPTION_INSET * u, CAPTION_TOP * u));
    for (QQuickItem* button : {static_cast<QQuickItem*>(_chat_view->open_btn()),
                               static_cast<QQuickItem*>(_chat_view->close_btn())})
        Scale::applay(button, u);
    QQuickItem* open = _chat_view->open_btn();
    open->setPosition(QPointF((width - shown_width(open)) / 2, panel_h - shown_height(open)));
    QQuickItem* close = _chat_view->close_btn();
    close->setPosition(QPointF((width - shown_width(close)) / 2, 0));
    Scale::cache(open);
    Scale::cache(close);
    // Passes back the state the panel already has, so a resize neither opens nor closes it.
    _chat_view->set_opened(_chat_view->opened());
}

void VideoView::keyboard_opened(double keyboard_height, bool now) {
    if (!_chat_view)
        return;
    _chat_view->close_btn()->setEnabled(false);
    _chat_view->caption()->setVisible(false);
    // The panel already ends at the footer's top, so only the part of the keyboard above the
    // footer covers it: 300 less a footer of 60 shrinks it by 240. Without now, the shrinking is
    // left to the caller through shrink_chat.
    if (now)
        shrink_chat(keyboard_height - footer_height());
}

// A keyboard lower than the footer gives a negative offset, which counts as no shrink.
void VideoView::shrink_chat(double offset) {
    if (_chat_view)
        _chat_view->minimize(std::max(0.0, offset));
}

double VideoView::footer_height() const {
    return shown_height(_footer);
}

// Undoes keyboard_opened, except that the caption comes back in portrait only.
void VideoView::keyboard_closed() {
    if (!_chat_view)
        return;
    _chat_view->close_btn()->setEnabled(true);
    _chat_view->maximize();
    _chat_view->caption()->setVisible(!_album);
}

} // namespace app
