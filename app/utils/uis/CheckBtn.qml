import QtQuick

// A switch, 120 by 60: a lit track with the knob right, or a grey one with the knob left.
Item {
    width: 120
    height: 60

    Item {
        objectName: "on_res"
        width: 120
        height: 60
        Rectangle { x: 4; y: 8; width: 112; height: 44; radius: 22; color: "#3f8ee0" }
        Rectangle { x: 66; y: 4; width: 52; height: 52; radius: 26; color: "#ffffff"; border.color: "#2f6fb3"; border.width: 2 }
    }
    Item {
        objectName: "off_res"
        width: 120
        height: 60
        Rectangle { x: 4; y: 8; width: 112; height: 44; radius: 22; color: "#c4c7cf" }
        Rectangle { x: 2; y: 4; width: 52; height: 52; radius: 26; color: "#ffffff"; border.color: "#9a9ea8"; border.width: 2 }
    }
}
