import QtQuick
import Orbel
import Orbel.Kit

// The rubric chooser: a light page under a dark header 86 high; the list
// lies over it. The page stands 150 units to the left in portrait.
Item {
    width: 960
    height: 640

    Item {
        objectName: "bg_res"
        width: 1200
        height: 1600

        Rectangle { width: 1200; height: 1600; color: "#f2f3f7" }
        Rectangle { width: 1200; height: 86; color: "#1f2740" }
        Text {
            x: 340
            width: 400
            height: 86
            verticalAlignment: Text.AlignVCenter
            text: "Рубрика"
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
}
