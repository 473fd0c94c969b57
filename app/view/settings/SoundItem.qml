import QtQuick
import Orbel

// The sound row, 960 by 120: a caption for each state and the switch.
Item {
    width: 960
    height: 120

    Text {
        objectName: "caption_res"
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: "Звук включён"
        color: "#222733"
        font.family: "Tahoma"
        font.pixelSize: 32
    }
    Text {
        objectName: "no_sound_res"
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: "Звук выключен"
        color: "#222733"
        font.family: "Tahoma"
        font.pixelSize: 32
    }
    CheckBtn { objectName: "checker_res" }
}
