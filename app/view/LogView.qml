import QtQuick
import Orbel.Kit

Item {
    width: 900
    height: 600

    Rectangle {
        y: 4
        width: parent.width
        height: parent.height
        radius: 12
        color: "#000000"
        opacity: 0.3
    }
    Rectangle {
        width: parent.width
        height: parent.height
        radius: 12
        color: "#fbfbfb"
        border.color: "#c4c4c4"
        border.width: 2
    }
    // The view sizes the panel for the layout; these are the landscape ones.
    Flickable {
        objectName: "scroll_res"
        x: 20
        y: 20
        width: 860
        height: 480
        clip: true
        contentWidth: width
        contentHeight: log_text.contentHeight
        boundsBehavior: Flickable.StopAtBounds
        TextEdit {
            id: log_text
            objectName: "txt_res"
            width: parent.width
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: true
            wrapMode: TextEdit.Wrap
            color: "#202020"
            font.family: "Tahoma"
            font.pixelSize: 16
        }
    }
    Button {
        objectName: "ok_btn_res"
        x: 370
        y: 520
        width: 160
        height: 56
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "#2f80d1"
        }
        Text {
            anchors.centerIn: parent
            text: "OK"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 24
        }
    }
}
