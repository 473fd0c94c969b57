import QtQuick

// A text input with its placeholder under it. The widget sizes, styles and
// shows both; this file only says what they are.
Item {
    width: 100
    height: 30

    Text {
        objectName: "placeholder_res"
        width: 100
        height: 30
        leftPadding: 10
        rightPadding: 10
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    TextInput {
        objectName: "field_res"
        width: 100
        height: 30
        leftPadding: 10
        rightPadding: 10
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
        activeFocusOnTab: true
        EnterKey.type: Qt.EnterKeyDone
    }
}
