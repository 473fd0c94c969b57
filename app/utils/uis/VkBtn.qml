import QtQuick

// Two frames of one button, 333 by 90: share, and shared.
Item {
    width: 333
    height: 90

    Item {
        objectName: "share_res"
        width: 333
        height: 90
        Rectangle { anchors.fill: parent; radius: 12; color: "#4a76a8"; border.color: "#35587f"; border.width: 2 }
        Text {
            anchors.centerIn: parent
            text: "ВКонтакте"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 30
        }
    }
    Item {
        objectName: "shared_res"
        width: 333
        height: 90
        Rectangle { anchors.fill: parent; radius: 12; color: "#e4e8ee"; border.color: "#b8c0cc"; border.width: 2 }
        Text {
            anchors.centerIn: parent
            text: "✓ ВКонтакте"
            color: "#35587f"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 30
        }
    }
}
