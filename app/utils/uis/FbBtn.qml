import QtQuick

// Two frames of one button, 333 by 90: share, and shared.
Item {
    width: 333
    height: 90

    Item {
        objectName: "share_res"
        width: 333
        height: 90
        Rectangle { anchors.fill: parent; radius: 12; color: "#3b5998"; border.color: "#2a4070"; border.width: 2 }
        Text {
            anchors.centerIn: parent
            text: "Facebook"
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
            text: "✓ Facebook"
            color: "#2a4070"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 30
        }
    }
}
