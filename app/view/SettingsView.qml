import QtQuick
import Orbel

// The settings screen: a light page under a dark header 86 high. The page is
// wider and higher than any screen it covers; in portrait it stands 100 units
// to the left, so the title sits at 290 in landscape and 190 in portrait.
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
            x: 290
            width: 400
            height: 86
            verticalAlignment: Text.AlignVCenter
            text: "Настройки"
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
}
