import QtQuick

// The root view. Screens and overlays are added to it at run time; the one
// child drawn here is the loading indicator.
Item {
    // What the window shows where no screen covers it, from its first frame on.
    property color background: "#141b3c"

    // Drawn off the window in the frames before the first screen, so that the
    // first screen's frame finds its glyphs and its kinds of drawing made.
    Item {
        objectName: "warm_up"
        x: -2048
        Rectangle {
            width: 64
            height: 64
            radius: 12
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#ff9a4d" }
                GradientStop { position: 1.0; color: "#e8671b" }
            }
        }
        Text {
            text: "Логин Пароль или 0123456789 abcdefghijklmnopqrstuvwxyz"
            font.family: "Tahoma"
            font.pixelSize: 32
        }
        Text {
            y: 40
            text: "Войти через ВКонтакте Facebook OK"
            font.family: "Tahoma"
            font.bold: true
            font.pixelSize: 32
        }
    }

    Item {
        objectName: "loader"
        width: 160
        height: 160

        Rectangle {
            anchors.fill: parent
            radius: 24
            color: "#000000"
            opacity: 0.6
        }
        // Turned by the shell at the stage's frame rate while it shows.
        Item {
            id: spinner
            objectName: "spinner"
            anchors.centerIn: parent
            width: 90
            height: 90
            Repeater {
                model: 8
                Rectangle {
                    x: spinner.width / 2 - width / 2 + Math.cos(index * Math.PI / 4) * 34
                    y: spinner.height / 2 - height / 2 + Math.sin(index * Math.PI / 4) * 34
                    width: 16
                    height: 16
                    radius: 8
                    color: "#ffffff"
                    opacity: 0.25 + index * 0.09
                }
            }
        }
    }
}
