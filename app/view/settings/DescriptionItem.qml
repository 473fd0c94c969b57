import QtQuick
import Orbel.Kit

// The description row, 960 by 120: the caption and the way to the editor.
Item {
    width: 960
    height: 120

    Text {
        objectName: "caption_res"
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: "Описание"
        color: "#222733"
        font.family: "Tahoma"
        font.pixelSize: 32
    }
    Button {
        objectName: "btn_res"
        width: 960
        height: 120
        // Transparent but for the chevron, and as wide as the row: a tap anywhere on the row answers.
        Rectangle { width: 960; height: 120; color: "#000000"; opacity: 0.0 }
        Text {
            x: 900
            width: 40
            height: 120
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            text: "›"
            color: "#7a8091"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 64
        }
    }
}
