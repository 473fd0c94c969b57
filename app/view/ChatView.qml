import QtQuick
import Orbel
import Orbel.Kit

Item {
    width: 960
    height: 400

    Rectangle {
        objectName: "bg_res"
        width: 960
        height: 400
        color: "#000000"
        opacity: 0.55
    }
    Text {
        objectName: "caption_res"
        x: 12
        y: 8
        text: "Чат"
        color: "#ffffff"
        font.family: "Tahoma"
        font.bold: true
        font.pixelSize: 26
    }
    List {
        objectName: "output_res"
        y: 50
        width: 620
        height: 300
    }
    Item {
        objectName: "input_res"
        width: 900
        height: 58
        Rectangle { objectName: "bg_res"; width: 900; height: 58; radius: 8; color: "#ffffff" }
        TextInput {
            objectName: "input_fld_res"
            x: 10
            y: 9
            width: 880
            height: 40
            font.family: "Tahoma"
            font.pixelSize: 24
            maximumLength: 300
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            selectByMouse: true
            EnterKey.type: Qt.EnterKeySend
        }
    }
    Button {
        objectName: "open_btn_res"
        width: 120
        height: 40
        Rectangle { anchors.fill: parent; radius: 8; color: "#2f80d1" }
        Text { anchors.centerIn: parent; text: "Чат ▲"; color: "#ffffff"; font.family: "Tahoma"; font.pixelSize: 20 }
    }
    Button {
        objectName: "close_btn_res"
        width: 120
        height: 40
        Rectangle { anchors.fill: parent; radius: 8; color: "#2f80d1" }
        Text { anchors.centerIn: parent; text: "Чат ▼"; color: "#ffffff"; font.family: "Tahoma"; font.pixelSize: 20 }
    }
}
