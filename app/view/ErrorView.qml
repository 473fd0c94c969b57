import QtQuick
import Orbel.Kit

Item {
    width: 560
    height: 280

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
        width: 500
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "#333333"
        font.family: "Tahoma"
        font.pixelSize: 22
    }
    Button {
        objectName: "ok_btn_res"
        x: 200
        y: 196
        width: 160
        height: 56
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "#2f80d1"
        }
        Text {
            anchors.centerIn: parent
            text: "OK"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 24
        }
    }
}
