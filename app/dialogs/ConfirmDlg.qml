import QtQuick
import Orbel

Item {
    width: 480
    height: 290

    // Drop shadow, 4 pixels straight down.
    Rectangle {
        y: 4
        width: parent.width
        height: parent.height
        radius: 12
        color: "#000000"
        opacity: 0.3
    }
    Rectangle {
        objectName: "bg_res"
        width: parent.width
        height: parent.height
        radius: 12
        color: "#f5f5f5"
        border.color: "#c4c4c4"
        border.width: 2
    }
    Text {
        objectName: "message_txt_res"
        x: 30
        width: 420
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "#333333"
        font.family: "Tahoma"
        font.pixelSize: 22
    }
    LabledBtn {
        objectName: "yes_btn_res"
        x: 110
        y: 227
        width: 110
    }
    LabledBtn {
        objectName: "no_btn_res"
        x: 260
        y: 227
        width: 110
    }
}
