import QtQuick

// Three looks of one button, 150 by 60; the code shows one of them.
Item {
    width: 150
    height: 60

    Item {
        objectName: "to_trans_res"
        width: 150
        height: 60
        Rectangle { anchors.fill: parent; radius: 10; color: "#2f80d1"; border.color: "#1f5f9e" }
        Text {
            anchors.centerIn: parent
            text: "‹ Эфир"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 22
        }
    }
    Item {
        objectName: "to_sett_res"
        width: 150
        height: 60
        Rectangle { anchors.fill: parent; radius: 10; color: "#2f80d1"; border.color: "#1f5f9e" }
        Text {
            anchors.centerIn: parent
            text: "‹ Настройки"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 20
        }
    }
    Item {
        objectName: "back_res"
        width: 150
        height: 60
        Rectangle { anchors.fill: parent; radius: 10; color: "#5b6170"; border.color: "#3d414b" }
        Text {
            anchors.centerIn: parent
            text: "‹ Назад"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 22
        }
    }
}
