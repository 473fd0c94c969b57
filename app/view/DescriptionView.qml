import QtQuick
import Orbel
import Orbel.Kit

// The description editor: a white page under a dark header 86 high, and the
// field. The page stands 100 units to the left in portrait.
Item {
    width: 960
    height: 640

    Item {
        objectName: "bg_res"
        width: 1200
        height: 1600

        Rectangle { width: 1200; height: 1600; color: "#ffffff" }
        Rectangle { width: 1200; height: 86; color: "#1f2740" }
        Text {
            x: 290
            width: 400
            height: 86
            verticalAlignment: Text.AlignVCenter
            text: "Описание"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 34
        }
    }
    BackBtn {
        objectName: "back_btn_res"
        y: 13
    }
    Button {
        objectName: "ok_btn_res"
        x: 800
        y: 13
        width: 140
        height: 60
        Rectangle { width: 140; height: 60; radius: 10; color: "#e8671b" }
        Text {
            width: 140
            height: 60
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "Готово"
            color: "#ffffff"
            font.family: "Tahoma"
            font.pixelSize: 24
        }
    }
    TextInput {
        objectName: "description_txt_res"
        x: 20
        y: 100
        width: 920
        height: 300
        wrapMode: TextInput.Wrap
        clip: true
        selectByMouse: true
        color: "#999999"
        font.pixelSize: 32
        inputMethodHints: Qt.ImhNoPredictiveText
        padding: 10

        // The field's frame, under its text, as large as the field.
        Rectangle {
            anchors.fill: parent
            z: -1
            radius: 8
            color: "#f7f8fb"
            border.color: "#d5d8e0"
            border.width: 2
        }
    }
}
