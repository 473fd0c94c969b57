import QtQuick
import Orbel.Kit

// The broadcast screen, designed 960 by 640. The preview lies beneath it all
// and is added by the code.
Item {
    width: 960
    height: 640

    // Below the preview in portrait.
    Rectangle {
        objectName: "bg_res"
        width: 640
        height: 480
        color: "#1d2033"
    }

    // The header: the title on a dark strip.
    Item {
        objectName: "top_holder"
        width: 960
        height: 70
        Rectangle {
            objectName: "bg_res"
            width: 960
            height: 70
            color: "#000000"
            opacity: 0.5
        }
        TextInput {
            objectName: "caption_res"
            x: 12
            y: 11
            width: 936
            height: 48
            clip: true
            color: "#ffffff"
            selectionColor: "#2f80d1"
            selectByMouse: true
            verticalAlignment: TextInput.AlignVCenter
            font.family: "Trebuchet MS"
            font.pixelSize: 35
        }
    }

    // The footer: elapsed time, viewers, link quality.
    Item {
        objectName: "bottom_holder"
        width: 960
        height: 48
        Rectangle {
            objectName: "bg_res"
            width: 960
            height: 48
            color: "#000000"
            opacity: 0.6
        }
        Text {
            objectName: "length_res"
            y: 10
            text: "Время в эфире:"
            color: "#c9cbe6"
            font.family: "Tahoma"
            font.pixelSize: 22
        }
        Text {
            objectName: "length_txt_res"
            y: 10
            text: "00:00:00"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 22
        }
        Text {
            objectName: "onliners_res"
            y: 10
            text: "Зрителей:"
            color: "#c9cbe6"
            font.family: "Tahoma"
            font.pixelSize: 22
        }
        Text {
            objectName: "onliners_txt_res"
            y: 10
            text: "0"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 22
        }
        Text {
            objectName: "status_res"
            y: 10
            text: "Связь:"
            color: "#c9cbe6"
            font.family: "Tahoma"
            font.pixelSize: 22
        }
        Text {
            objectName: "connection_txt_res"
            y: 10
            text: "0%"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 22
        }
    }

    // The start button and its hint.
    Button {
        objectName: "play_btn_res"
        width: 140
        height: 140
        Rectangle { anchors.fill: parent; radius: 70; color: "#000000"; opacity: 0.35 }
        Rectangle { x: 8; y: 8; width: 124; height: 124; radius: 62; color: "#d93434"; border.color: "#ffffff"; border.width: 5 }
        Rectangle { x: 48; y: 48; width: 44; height: 44; radius: 22; color: "#ffffff" }
    }
    Text {
        objectName: "begin_trans_txt_res"
        text: "Нажмите, чтобы начать трансляцию"
        color: "#ffffff"
        style: Text.Outline
        styleColor: "#000000"
        font.family: "Tahoma"
        font.pixelSize: 24
    }

    // Back to the login screen.
    Button {
        objectName: "back_btn_res"
        width: 70
        height: 70
        Rectangle { anchors.fill: parent; radius: 35; color: "#000000"; opacity: 0.45 }
        Text {
            anchors.centerIn: parent
            text: "‹"
            color: "#ffffff"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 52
        }
    }

    // Pause, share, settings, camera; laid out as a column or a row by the code.
    Item {
        objectName: "btn_holder"
        width: 90
        height: 402
        Button {
            objectName: "pause_btn_res"
            width: 90
            height: 90
            Rectangle { anchors.fill: parent; radius: 45; color: "#d93434"; border.color: "#ffffff"; border.width: 3 }
            // A shade short of opaque, as nothing else above the preview is: an
            // opaque piece cuts a hole in the preview's repaint, and the software
            // renderer then draws the whole picture through its slow path.
            Rectangle { x: 30; y: 27; width: 11; height: 36; color: "#feffffff" }
            Rectangle { x: 49; y: 27; width: 11; height: 36; color: "#feffffff" }
        }
        Button {
            objectName: "share_btn_res"
            width: 90
            height: 90
            Rectangle { anchors.fill: parent; radius: 45; color: "#000000"; opacity: 0.45 }
            // three linked dots
            Rectangle { x: 24; y: 40; width: 14; height: 14; radius: 7; color: "#ffffff" }
            Rectangle { x: 54; y: 22; width: 14; height: 14; radius: 7; color: "#ffffff" }
            Rectangle { x: 54; y: 56; width: 14; height: 14; radius: 7; color: "#ffffff" }
            Rectangle { x: 30; y: 37; width: 32; height: 4; rotation: -31; color: "#ffffff" }
            Rectangle { x: 30; y: 55; width: 32; height: 4; rotation: 31; color: "#ffffff" }
        }
        Button {
            objectName: "settings_btn_res"
            width: 90
            height: 90
            Rectangle { anchors.fill: parent; radius: 45; color: "#000000"; opacity: 0.45 }
            Rectangle { x: 25; y: 29; width: 40; height: 6; radius: 3; color: "#ffffff" }
            Rectangle { x: 25; y: 42; width: 40; height: 6; radius: 3; color: "#ffffff" }
            Rectangle { x: 25; y: 55; width: 40; height: 6; radius: 3; color: "#ffffff" }
        }
        Button {
            objectName: "cam_btn_res"
            width: 90
            height: 90
            Rectangle { anchors.fill: parent; radius: 45; color: "#000000"; opacity: 0.45 }
            Rectangle { x: 24; y: 32; width: 42; height: 28; radius: 5; color: "#ffffff" }
            Rectangle { x: 37; y: 26; width: 16; height: 8; radius: 2; color: "#ffffff" }
            Rectangle { x: 36; y: 37; width: 18; height: 18; radius: 9; color: "#555a70" }
        }
    }
}
