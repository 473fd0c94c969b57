import QtQuick

Item {
    width: 110
    height: 44

    // The ends are rounded caps; the centre piece stretches between them.
    Item {
        objectName: "left_bg_res"
        width: 12
        height: 44
        clip: true
        Rectangle {
            width: 24
            height: 44
            radius: 12
            color: "#2f80d1"
            border.color: "#1f5f9e"
            border.width: 1
        }
    }
    Rectangle {
        objectName: "center_bg_res"
        x: 12
        width: 86
        height: 44
        color: "#2f80d1"
        Rectangle { width: parent.width; height: 1; color: "#1f5f9e" }
        Rectangle { y: parent.height - 1; width: parent.width; height: 1; color: "#1f5f9e" }
    }
    Item {
        objectName: "right_bg_res"
        x: 98
        width: 12
        height: 44
        clip: true
        Rectangle {
            x: -12
            width: 24
            height: 44
            radius: 12
            color: "#2f80d1"
            border.color: "#1f5f9e"
            border.width: 1
        }
    }
    Text {
        objectName: "text_res"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: "#ffffff"
        font.family: "Tahoma"
        font.bold: true
        font.pixelSize: 18

        // Drop shadow, 2 pixels straight down, behind the label.
        Text {
            objectName: "text_shadow_res"
            y: 2
            z: -1
            width: parent.width
            height: parent.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: "#000000"
            opacity: 0.45
            font: parent.font
        }
    }
}
