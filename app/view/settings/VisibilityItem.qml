import QtQuick
import Orbel

// The visibility row, 960 by 120: a caption for each state and the switch.
Item {
    width: 960
    height: 120

    Text {
        objectName: "public_res"
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: "Публичная трансляция"
        color: "#222733"
        font.family: "Tahoma"
        font.pixelSize: 32
    }
    Text {
        objectName: "personal_res"
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: "Личная трансляция"
        color: "#222733"
        font.family: "Tahoma"
        font.pixelSize: 32
    }
    CheckBtn { objectName: "checker_res" }
}
