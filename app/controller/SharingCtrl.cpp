/*
 * Shows for each network whether the broadcast has been shared there and opens the network's
 * sharing browser if not. The flags live in VkApi and FbApi: SharingVkCtrl and SharingFbCtrl set
 * them after a post and then return here, and activate reads them again.
 */
#include "SharingCtrl.h"

#include "Main.h"
#include "model/BroadcastModel.h"
#include "model/fbApiWrappers/FbApi.h"
#include "model/vkApiWrappers/VkApi.h"
#include "utils/uis/BackBtn.h"
#include "utils/uis/FbBtn.h"
#include "utils/uis/VkBtn.h"
#include "view/SharingView.h"

namespace app {

namespace {
// Gives null for a locked interface as well as for a missing Main, so each handler needs one test.
Main* enabled_main() {
    Main* main = Main::inst();
    return main && main->ui_enabled() ? main : nullptr;
}
} // namespace

SharingCtrl::SharingCtrl() : _view(std::make_unique<SharingView>()) {
    connect(_view->back_btn(), &kit::Button::clicked, this, &SharingCtrl::on_back);
    connect(_view->vk_btn(), &kit::Button::clicked, this, &SharingCtrl::on_vk);
    connect(_view->fb_btn(), &kit::Button::clicked, this, &SharingCtrl::on_fb);
}

SharingCtrl::~SharingCtrl() = default;

QQuickItem* SharingCtrl::view() const {
    return _view.get();
}

void SharingCtrl::activate() {
    const bool vk = VkApi::shared();
    _view->vk_btn()->set_shared(vk);
    // The two captions exclude each other: exactly one is set visible for each network.
    _view->vk_share_txt()->setVisible(!vk);
    _view->vk_shared_txt()->setVisible(vk);
    const bool fb = FbApi::shared();
    _view->fb_btn()->set_shared(fb);
    _view->fb_share_txt()->setVisible(!fb);
    _view->fb_shared_txt()->setVisible(fb);
    // The broadcast screen switches it back when it shows again.
    BroadcastModel::set_low_bw(true);
}

void SharingCtrl::on_back() {
    if (Main* main = enabled_main())
        main->activate_video_view();
}

void SharingCtrl::on_vk() {
    // The flag is asked again at the tap, not taken from the button.
    if (VkApi::shared())
        return;
    if (Main* main = enabled_main())
        main->activate_sharing_vk_view();
}

void SharingCtrl::on_fb() {
    if (FbApi::shared())
        return;
    if (Main* main = enabled_main())
        main->activate_sharing_fb_view();
}

} // namespace app
