import QtQuick
import Orbel

// The browser screen, 960 by 960 so that one scale serves both orientations:
// the page lies below the 86-unit header, the web view draws it.
Item {
    width: 960
    height: 960

    Rectangle {
        objectName: "bg_res"
        width: parent.width
        height: parent.height
        color: "#f2f3f5"
    }
    Rectangle {
        objectName: "header_res"
        width: parent.width
        height: 86
        color: "#2b2f38"
        BackBtn {
            objectName: "back_btn_res"
            x: 10
            y: 13
        }
    }
}
