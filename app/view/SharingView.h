#pragma once

#include "IResizable.h"

#include <QQuickItem>

namespace app {

class BackBtn;
class FbBtn;
class VkBtn;

// The sharing screen: a row for VK above a row for Facebook, each with its
// invitation or confirmation text on the left and its button on the right,
// and the back button to the broadcast screen.
class SharingView : public QQuickItem, public IResizable {
    Q_OBJECT
public:
    static constexpr double BASE_ALBUM = 960;
    static constexpr double BASE_BOOK = 640;
    static constexpr double ROW_W = 3 * 20 + 324 + 333; // three gaps, a text, a button
    static constexpr double VK_TOP = 111;
    static constexpr double FB_TOP = 234;
    static constexpr double BG_SHIFT_BOOK = 50;
    static constexpr double BACK_SHIFT_BOOK = 7;

    explicit SharingView(QQuickItem* parent = nullptr);

    VkBtn* vk_btn() const { return _vk_btn; }
    QQuickItem* vk_share_txt() const { return _vk_share_txt; }
    QQuickItem* vk_shared_txt() const { return _vk_shared_txt; }
    FbBtn* fb_btn() const { return _fb_btn; }
    QQuickItem* fb_share_txt() const { return _fb_share_txt; }
    QQuickItem* fb_shared_txt() const { return _fb_shared_txt; }
    BackBtn* back_btn() const { return _back_btn; }
    QQuickItem* bg() const { return _bg; }

    void resize(double width, double height, const QString& layout) override;

private:
    void place_row(QQuickItem* btn, QQuickItem* share_txt, QQuickItem* shared_txt, double top, double width,
                   double scale, double row_scale);

    VkBtn* _vk_btn = nullptr;
    QQuickItem* _vk_share_txt = nullptr;
    QQuickItem* _vk_shared_txt = nullptr;
    FbBtn* _fb_btn = nullptr;
    QQuickItem* _fb_share_txt = nullptr;
    QQuickItem* _fb_shared_txt = nullptr;
    BackBtn* _back_btn = nullptr;
    QQuickItem* _bg = nullptr;
    QPointF _back_pos;
};

} // namespace app
