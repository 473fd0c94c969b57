import QtQuick

// A rubric row, 958 by 88: a white strip, the caption and the check mark.
Item {
    width: 958
    height: 88

    Rectangle {
        objectName: "bg_res"
        width: 958
        height: 88
        color: "#ffffff"
    }
    Text {
        objectName: "caption_res"
        x: 30
        width: 860
        height: 88
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font.family: "Tahoma"
        font.pixelSize: 32
    }
    Text {
        objectName: "galka_res"
        x: 890
        width: 48
        height: 88
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: "✓"
        color: "#324f85"
        font.bold: true
        font.pixelSize: 44
    }
}
