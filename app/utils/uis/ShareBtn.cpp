/*
 * Switches between two frames of a drawing whose URL the derived button supplies. The constructor
 * ends with set_shared(false), so a new button starts on the share frame with the other hidden.
 */
#include "ShareBtn.h"

#include "kit/utils/ResReader.h"
#include "platform/Drawing.h"

namespace app {

ShareBtn::ShareBtn(const QUrl& drawing_url, QQuickItem* parent) : kit::Button(parent) {
    QQuickItem* drawing = platform::Drawing::load(this, drawing_url);
    _share = kit::ResReader::read(drawing, QStringLiteral("share_res"));
    _shared_frame = kit::ResReader::read(drawing, QStringLiteral("shared_res"));
    set_shared(false);
}

void ShareBtn::set_shared(bool shared) {
    _shared = shared;
    _share->setVisible(!shared);
    _shared_frame->setVisible(shared);
}

} // namespace app
