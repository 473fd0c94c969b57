import QtQuick
import Orbel.Kit

Item {
    width: 960
    height: 640

    // The background: a night sky over a lit stage.
    Item {
        objectName: "bg_res"
        width: 1280
        height: 1280

        Rectangle {
            width: 1280
            height: 1280
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#141b3c" }
                GradientStop { position: 0.55; color: "#2b2f6b" }
                GradientStop { position: 1.0; color: "#5a2f6e" }
            }
        }
        Rectangle {
            x: 340
            y: -260
            width: 600
            height: 600
            radius: 300
            color: "#ffffff"
            opacity: 0.06
        }
        Rectangle {
            x: -180
            y: 760
            width: 700
            height: 700
            radius: 350
            color: "#ff8a3d"
            opacity: 0.10
        }
        Rectangle {
            x: 860
            y: 820
            width: 560
            height: 560
            radius: 280
            color: "#3dc1ff"
            opacity: 0.08
        }
    }

    // The form, in its own units: 727 wide.
    Item {
        objectName: "holder"
        width: 727
        height: 660

        // Landscape: wide boxes.
        Item {
            objectName: "bg_album"
            width: 727
            height: 370

            Rectangle {
                width: 727
                height: 320
                radius: 18
                color: "#f4f5fa"
                opacity: 0.95
            }
            Text {
                y: 330
                width: 727
                horizontalAlignment: Text.AlignHCenter
                text: "или"
                color: "#c9cbe6"
                font.family: "Tahoma"
                font.pixelSize: 26
            }
            Rectangle {
                x: 23.5
                y: 18
                width: 680
                height: 48
                radius: 8
                color: "#ffffff"
                border.color: "#b9bfd3"
                border.width: 2
            }
            Rectangle {
                x: 23.5
                y: 115
                width: 680
                height: 48
                radius: 8
                color: "#ffffff"
                border.color: "#b9bfd3"
                border.width: 2
            }
        }
        // Portrait: narrow boxes on a panel that fits the 640 of the design.
        Item {
            objectName: "bg_book"
            width: 727
            height: 440

            Rectangle {
                x: 83.5
                width: 560
                height: 320
                radius: 18
                color: "#f4f5fa"
                opacity: 0.95
            }
            Text {
                y: 390
                width: 727
                horizontalAlignment: Text.AlignHCenter
                text: "или"
                color: "#c9cbe6"
                font.family: "Tahoma"
                font.pixelSize: 26
            }
            Rectangle {
                x: 113.5
                y: 18
                width: 500
                height: 48
                radius: 8
                color: "#ffffff"
                border.color: "#b9bfd3"
                border.width: 2
            }
            Rectangle {
                x: 113.5
                y: 114
                width: 500
                height: 48
                radius: 8
                color: "#ffffff"
                border.color: "#b9bfd3"
                border.width: 2
            }
        }

        Button {
            objectName: "login_btn_res"
            width: 300
            height: 84
            Rectangle {
                width: 300
                height: 84
                radius: 12
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "#ff9a4d" }
                    GradientStop { position: 1.0; color: "#e8671b" }
                }
            }
            Text {
                width: 300
                height: 84
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Войти"
                color: "#ffffff"
                font.family: "Tahoma"
                font.bold: true
                font.pixelSize: 34
            }
        }
        Button {
            objectName: "login_vk_btn_res"
            width: 332
            height: 80
            Rectangle {
                width: 332
                height: 80
                radius: 12
                color: "#4a76a8"
            }
            Text {
                width: 332
                height: 80
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Войти через ВКонтакте"
                color: "#ffffff"
                font.family: "Tahoma"
                font.bold: true
                font.pixelSize: 22
            }
        }
        Button {
            objectName: "login_fb_btn_res"
            width: 332
            height: 80
            Rectangle {
                width: 332
                height: 80
                radius: 12
                color: "#3b5998"
            }
            Text {
                width: 332
                height: 80
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Войти через Facebook"
                color: "#ffffff"
                font.family: "Tahoma"
                font.bold: true
                font.pixelSize: 22
            }
        }
    }
}
