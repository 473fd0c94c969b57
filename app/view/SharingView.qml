import QtQuick
import Orbel

// The sharing screen, 960 by 640 in landscape units. The background is wide
// enough for portrait, where it is shifted left.
Item {
    width: 960
    height: 640

    Rectangle {
        objectName: "bg_res"
        width: 1060
        height: 1060
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#f6f7f9" }
            GradientStop { position: 1.0; color: "#dfe3ea" }
        }
    }
    BackBtn {
        objectName: "back_btn_res"
        x: 17
        y: 13
    }
    Text {
        objectName: "vk_share_txt_res"
        width: 324
        height: 90
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        text: "Расскажите о трансляции друзьям во ВКонтакте"
        color: "#333333"
        font.family: "Tahoma"
        font.pixelSize: 24
    }
    Text {
        objectName: "vk_shared_txt_res"
        width: 324
        height: 90
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        text: "Ссылка на трансляцию опубликована во ВКонтакте"
        color: "#35587f"
        font.family: "Tahoma"
        font.pixelSize: 24
    }
    VkBtn {
        objectName: "vk_btn_res"
    }
    Text {
        objectName: "fb_share_txt_res"
        width: 324
        height: 90
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        text: "Расскажите о трансляции друзьям в Facebook"
        color: "#333333"
        font.family: "Tahoma"
        font.pixelSize: 24
    }
    Text {
        objectName: "fb_shared_txt_res"
        width: 324
        height: 90
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        text: "Ссылка на трансляцию опубликована в Facebook"
        color: "#2a4070"
        font.family: "Tahoma"
        font.pixelSize: 24
    }
    FbBtn {
        objectName: "fb_btn_res"
    }
}
